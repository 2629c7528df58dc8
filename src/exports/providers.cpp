// providers.cpp - the exported provider steps: C records and escaped
// account texts in, the typed steps of src/providers and src/package out.
#include <string>
#include <vector>

#include "exports/boundary.h"
#include "exports/c_text.h"
#include "frame/wg_keys.h"
#include "package/peer_removal.h"
#include "package/provider_groups.h"
#include "providers/account_text.h"
#include "providers/azirevpn.h"
#include "providers/failure.h"
#include "providers/mullvad.h"
#include "wg_client.h"

namespace {

namespace azirevpn = wg::providers::azirevpn;

// Carries provider work across the C boundary: fixed-width records and quote-escaped account texts
// become typed values for the provider steps, and their results are copied back into records,
// return codes or a JSON answer. Small converters do the copying, and the exports wrap their
// provider steps in a guard that turns an exception into a failure result. Keys, locations and
// addresses live in the caller's records, so one call can fill a table that a later call reads.
static_assert(sizeof(wg_location::name) == azirevpn::location_name_width &&
              sizeof(wg_location::city) == azirevpn::city_width &&
              sizeof(wg_location::country) == azirevpn::country_width &&
              sizeof(wg_location::pool) == azirevpn::pool_width &&
              sizeof(wg_location::pubkey) == azirevpn::pubkey_width);
// copy_text cuts a long text without telling, so these widths are tied together at build time:
// changing one side alone stops the build.
static_assert(sizeof(wg_address::dns) == azirevpn::dns_width &&
              sizeof(wg_address::address_v4) == azirevpn::address_v4_width &&
              sizeof(wg_address::address_v6) == azirevpn::address_v6_width);
static_assert(WG_LOCATION_TABLE_SIZE == azirevpn::location_capacity);

// The registration results of get_country_config.
constexpr int registered = 0;
// Also the answer for a null argument or an exception, so a caller cannot tell those from a failed
// request.
constexpr int request_failed = -15;
constexpr int account_rejected = -16;
constexpr int address_limit = -18;

int result_of(azirevpn::Registration registration)
{
    switch (registration) {
    case azirevpn::Registration::registered: return registered;
    case azirevpn::Registration::account_rejected: return account_rejected;
    case azirevpn::Registration::address_limit: return address_limit;
    case azirevpn::Registration::request_failed: break;
    }
    // Reached by request_failed and by a value outside the enumeration, so an unknown outcome
    // never reads as success.
    return request_failed;
}

using wg::exports::copy_text;
using wg::exports::field_text;

void copy_keys(wg_key_pair &record, const wg::KeyPair &keys)
{
    copy_text(record.private_key, keys.private_key);
    copy_text(record.public_key, keys.public_key);
}

void copy_addresses(wg_address &record, const azirevpn::Addresses &addresses)
{
    // Cleared first because copy_text writes no further than the NUL, which would leave the tail
    // of a longer earlier address in the record.
    record = wg_address{};
    copy_text(record.dns, addresses.dns);
    copy_text(record.address_v4, addresses.address_v4);
    copy_text(record.address_v6, addresses.address_v6);
}

azirevpn::Location location_of(const wg_location &record)
{
    // The values are given by position, so their order must follow the members of Location. A
    // field filled to its full width without a NUL is still read only to its end.
    return {field_text(record.name), field_text(record.city), field_text(record.country),
            field_text(record.pool), field_text(record.pubkey)};
}

// The account texts arrive written for a single-quoted shell word; the
// steps get the texts themselves.
azirevpn::Account account_of(const char *account, const char *password)
{
    return {wg::providers::unescape_quotes(account), wg::providers::unescape_quotes(password)};
}

} // namespace

// Stops at the first pair that cannot be made and keeps those already written: if the third of
// five fails, two records are filled and the result is -1. With the tool present, a count of zero
// or less writes nothing and returns 0.
extern "C" int get_peer_key(struct wg_key_pair *records, int count)
{
    if (!wg::key_tool_present())
        return -1;
    return wg::exports::guarded(-1, [&] {
        for (int index = 0; index < count; ++index) {
            const std::optional<wg::KeyPair> pair = wg::make_key_pair();
            if (!pair)
                return -1;
            copy_keys(records[index], *pair);
        }
        return 0;
    });
}

extern "C" void clean_group_peer(int group_id)
{
    // The result is dropped, so the caller gets no sign of a failed removal.
    wg::exports::guarded(false, [&] { return wg::remove_peers_of_group_now(group_id); });
}

extern "C" int clear_provider_token(const char *provider_name)
{
    if (!provider_name)
        return -1;
    return wg::exports::guarded(-1, [&] {
        return wg::remove_provider_token(provider_name) ? 0 : -1;
    });
}

extern "C" int update_provider_config(int group_id, int peer_id)
{
    // Both the normal path and an exception give 0, so the result says nothing about whether the
    // group was refreshed.
    return wg::exports::guarded(0, [&] {
        wg::refresh_companion_group(group_id, peer_id);
        return 0;
    });
}

// Returns how many records were written from the start of the table; records after them keep their
// old content. Zero stands alike for a null table, an exception and an empty list.
extern "C" int get_country_url(struct wg_location *locations)
{
    if (!locations)
        return 0;
    return wg::exports::guarded(0, [&] {
        const std::vector<azirevpn::Location> fetched = azirevpn::fetch_locations().locations;
        for (std::size_t index = 0; index < fetched.size(); ++index) {
            wg_location &record = locations[index];
            copy_text(record.name, fetched[index].name);
            copy_text(record.city, fetched[index].city);
            copy_text(record.country, fetched[index].country);
            copy_text(record.pool, fetched[index].pool);
            copy_text(record.pubkey, fetched[index].pubkey);
        }
        return static_cast<int>(fetched.size());
    });
}

extern "C" int get_country_config(struct wg_address *address, const char *account,
                                  const char *password, const char *public_key)
{
    if (!address || !account || !password || !public_key)
        return request_failed;
    return wg::exports::guarded(request_failed, [&] {
        const azirevpn::KeyRegistration registration =
            azirevpn::register_key(account_of(account, password), public_key);
        // On any other outcome the caller's address record stays as it was.
        if (registration.result == azirevpn::Registration::registered)
            copy_addresses(*address, registration.addresses);
        return result_of(registration.result);
    });
}

extern "C" int set_azirevpn_info(json_t *result, struct wg_location *locations,
                                 struct wg_address *address, struct wg_key_pair *keys,
                                 int location_count, const char *account, const char *password,
                                 const char *group_name, int group_id)
{
    if (!locations || !address || !keys || !account || !password || !group_name)
        return request_failed;
    // Keeps the loop below within the table's fixed size; a negative count simply gives an empty
    // table.
    if (location_count > WG_LOCATION_TABLE_SIZE)
        location_count = WG_LOCATION_TABLE_SIZE;
    return wg::exports::guarded(request_failed, [&] {
        std::vector<azirevpn::Location> table;
        for (int index = 0; index < location_count; ++index)
            table.push_back(location_of(locations[index]));
        const azirevpn::FillOutcome outcome =
            azirevpn::fill_group(group_id, group_name, table, account_of(account, password));
        // Copied before the outcome is judged, so a newly made key and its addresses reach the
        // caller even when the fill was then refused or failed.
        if (outcome.new_key) {
            copy_keys(*keys, outcome.new_key->keys);
            copy_addresses(*address, outcome.new_key->addresses);
        }
        // A refusal travels in the return value alone; nothing is written to the JSON result for
        // it.
        if (outcome.refused)
            return result_of(*outcome.refused);
        // Other failures go the opposite way: the error number is put into the result and the call
        // still returns 0, so a caller has to look at both.
        if (outcome.failed && result) {
            wg::Answer answer(result);
            wg::report_error(result, wg::providers::answer_failure(outcome.failed, answer));
        }
        return 0;
    });
}

extern "C" int set_mullvad_info(json_t *result, const char *account, int group_id)
{
    // The account comes as a plain argument, so the body ignores its params and null is passed for
    // them. Errors, a null account included, show only in the result, since run_method returns 0
    // on every path.
    return wg::exports::run_method(
        [&](const wg::Params &, wg::Answer &answer) {
            if (!account)
                return wg::Error::missing_param;
            // The account number itself, as the user entered it: the quote
            // escaping was for a command line only.
            return wg::providers::answer_failure(
                wg::providers::mullvad::register_account(wg::providers::unescape_quotes(account),
                                                         group_id, answer),
                answer);
        },
        nullptr, result);
}

extern "C" void update_mullvad_config(int group_id, const char *peer_name)
{
    if (!peer_name)
        return;
    // The guard needs a body that returns a value, hence the true, which is then thrown away along
    // with any failure.
    wg::exports::guarded(false, [&] {
        wg::providers::mullvad::remove_named_peer(group_id, peer_name);
        return true;
    });
}
