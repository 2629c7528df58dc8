// azirevpn.cpp - the AzireVPN steps: the locations list, the registration
// of the group's public key, and one peer per location.
#include "providers/azirevpn.h"

#include "package/identifiers.h"
#include "package/layout.h"
#include "package/packages.h"
#include "package/provider_groups.h"
#include "providers/curl_request.h"
#include "providers/json_answer.h"
#include "providers/provider_settings.h"
#include "qx_utils.h"

namespace wg::providers::azirevpn {
namespace {

// Fills a provider group of the store with AzireVPN peers. Both fills, fill_from_account and
// fill_group, take one path: look at the group's key and its tunnel's peer, let settle_refill
// register a new key pair or match that peer against the locations, then hand the result to
// write_refill. A Refill carries the decisions between these steps, so the requests and refusals
// of a successful fill lie before its first write. The two differ in where the locations come from
// and in whether the stored credentials are replaced.
constexpr const char *request_flags = "-LsS";

// The base is read through a store opened for each call; path is appended as it stands, so it
// brings its own leading slash.
std::string api_url(const char *path)
{
    Store store{packages::wireguard};
    return azirevpn_api(store) + path;
}

// The five values belong to one registration: the addresses and DNS servers were assigned to
// exactly this public key. They are replaced together, even when the IPv6 address or the DNS text
// is empty.
void store_new_key(Store &store, const std::string &group, const NewKey &key)
{
    store.set(layout::option_path(group, "public_key"), key.keys.public_key);
    store.set(layout::option_path(group, "private_key"), key.keys.private_key);
    store.set(layout::option_path(group, "address_v4"), key.addresses.address_v4);
    store.set(layout::option_path(group, "address_v6"), key.addresses.address_v6);
    store.set(layout::option_path(group, "dns"), key.addresses.dns);
}

void store_account(Store &store, const std::string &group, const Account &account)
{
    store.set(layout::option_path(group, "username"), account.username);
    store.set(layout::option_path(group, "password"), account.password);
}

// The group's peers carry no key or address of their own: the group's
// stand in for them.
bool add_location_peer(Store &store, const Refill &refill, const Location &location)
{
    // Without a number there is no section to write to; the false makes write_refill return before
    // its save.
    const std::optional<int> number = draw_number(store, peer_draw(width::text));
    if (!number)
        return false;
    const std::string peer = layout::peer_section(*number);
    store.add(layout::section_path(peer), layout::peers_type);
    store.set(layout::option_path(peer, "group_id"), std::to_string(refill.group_number));
    store.set(layout::option_path(peer, "name"),
              layout::provider_peer_name(refill.group_name, location.name));
    // pool is a bare host, so a pool "host1" gives the end point "host1:51820".
    store.set(layout::option_path(peer, "end_point"), location.pool + ":51820");
    store.set(layout::option_path(peer, "public_key"), location.pubkey);
    store.set(layout::option_path(peer, "allowed_ips"), "0.0.0.0/0,::/0");
    store.set(layout::option_path(peer, "persistent_keepalive"), "25");
    store.set(layout::option_path(peer, "local_access"), "0");
    store.set(layout::option_path(peer, "masq"), "1");
    return true;
}

// Only request_failed comes with a fault text, so the two refusals have sentences of their own. A
// fault continues the provider's name: "could not be reached" becomes "AzireVPN could not be
// reached."
Failure registration_failure(const KeyRegistration &registration)
{
    switch (registration.result) {
    case Registration::account_rejected:
        return {Error::account_rejected, "AzireVPN refused the account name or password."};
    case Registration::address_limit:
        return {Error::limit_reached,
                "AzireVPN answered that the account already has as many devices as it may have."};
    case Registration::registered:
    case Registration::request_failed: break;
    }
    return {Error::provider_failed, "AzireVPN " + registration.fault + "."};
}

// Without its own key pair a group has no account to lose: the
// credentials it was given are kept even when no key pair could be made.
Failed keep_credentials_of_keyless_group(Store &store, const std::string &group,
                                         const std::string &stored_name, const Account &account,
                                         bool changed)
{
    store_account(store, group, account);
    if (!save_and_sync(store, layout::package))
        return save_failure();
    // Reached only after a good save, so a failed one leaves the token in place.
    if (changed)
        remove_provider_token(stored_name);
    return std::nullopt;
}

// A new key pair changes what the tunnel's peer runs with (the group's
// key stands in for its own): refused before anything is asked.
Failed refuse_new_key(const std::optional<TunnelPeer> &peer, bool new_key_needed)
{
    if (!new_key_needed)
        return std::nullopt;
    return refuse_taking(peer, false, "and signing in anew would give this group another key pair");
}

// What the refill writes besides its locations, judged before anything is
// written: a new key pair registered with the account when one is needed
// (`refused` then says how the account answered when it was no
// registration), or else the tunnel's peer kept while a location is still
// its server.
Failed settle_refill(Refill &refill, const std::optional<TunnelPeer> &peer, bool new_key_needed,
                     const Account &account, std::optional<Registration> &refused)
{
    if (new_key_needed) {
        NewKey key = register_new_key(account);
        // Copied before the failure check. It stays empty when the key pair itself could not be
        // made, which lets fill_group tell that case from a registration that failed.
        refused = key.refused;
        if (key.failed)
            return key.failed;
        refill.new_key = std::move(key);
        return std::nullopt;
    }
    // Here the group keeps its key pair, so the tunnel's peer can go on unchanged as long as its
    // server is still listed.
    refill.kept = kept_if_listed(peer, refill.locations);
    return refuse_taking(peer, refill.kept.has_value(), "whose location AzireVPN no longer lists");
}

} // namespace

LocationList fetch_locations()
{
    LocationList list;
    const Fetched fetched = fetch({request_flags, api_url("/v2/locations"), {}, false});
    if (!fetched.answer) {
        list.failed = Failure{Error::no_location, "AzireVPN " + fetched.failure + "."};
        return list;
    }
    common::JsonPtr document = parse_json(*fetched.answer);
    if (!document) {
        list.failed = Failure{Error::no_location, "AzireVPN's list of locations was not JSON."};
        return list;
    }
    // Incomplete entries are skipped, so the list fails only when nothing usable is left;
    // locations_fault then tells an empty list from one of incomplete entries.
    list.locations = read_locations(document.get(), location_capacity);
    if (list.locations.empty())
        list.failed = Failure{Error::no_location, "AzireVPN's list of locations " +
                                                      locations_fault(document.get()) + "."};
    return list;
}

KeyRegistration register_key(const Account &account, const std::string &public_key)
{
    qx_log_level(6);
    KeyRegistration registration;
    // The account name goes as it stands, the password and key URL-encoded:
    // the form AzireVPN reads.
    CurlRequest request{request_flags,
                        api_url("/v2/ip"),
                        {{"username", account.username, false},
                         {"password", account.password, true},
                         {"key", public_key, true}},
                        false};
    const Fetched fetched = fetch(request);
    if (!fetched.answer) {
        registration.fault = fetched.failure;
        return registration;
    }
    common::JsonPtr document = parse_json(*fetched.answer);
    // The result starts as request_failed and the fault with this text, so an answer that cannot
    // be parsed needs no branch of its own: it ends as "gave an answer to the sign-in that was not
    // JSON".
    std::string fault = "was not JSON";
    if (document)
        registration.result = read_registration(document.get(), registration.addresses, fault);
    if (registration.result == Registration::request_failed)
        registration.fault = "gave an answer to the sign-in that " + fault;
    return registration;
}

// The pair is made first because the registration needs its public key; nothing is stored here. On
// failure the keys and addresses stay empty and failed is set, with refused beside it only when
// the registration was tried.
NewKey register_new_key(const Account &account)
{
    NewKey key;
    const std::optional<KeyPair> pair = make_key_pair();
    if (!pair) {
        key.failed = key_failure();
        return key;
    }
    const KeyRegistration registration = register_key(account, pair->public_key);
    if (registration.result != Registration::registered) {
        key.refused = registration.result;
        key.failed = registration_failure(registration);
        return key;
    }
    key.keys = *pair;
    key.addresses = registration.addresses;
    return key;
}

std::optional<TunnelPeer> kept_if_listed(const std::optional<TunnelPeer> &peer,
                                         const std::vector<Location> &locations)
{
    // A peer without a key names no server.
    if (!peer || peer->public_key.empty())
        return std::nullopt;
    // The server is recognised by its public key alone, so a location that changed its name or
    // pool still counts as the same one.
    for (const Location &location : locations)
        if (location.pubkey == peer->public_key)
            return peer;
    return std::nullopt;
}

Failed write_refill(Store &store, const Refill &refill)
{
    const std::string group = layout::group_section(refill.group_number);
    if (refill.new_key)
        store_new_key(store, group, *refill.new_key);
    // Has to come before the loop below, whose new peers carry this same group number. The kept
    // peer's number is passed along so that it is spared.
    if (Failed failed = remove_refilled_peers(store, refill.group_number,
                                              refill.kept ? std::optional<int>(refill.kept->number)
                                                          : std::nullopt))
        return failed;
    bool kept_stands = false;
    for (const Location &location : refill.locations) {
        // The kept peer is that location's peer already.
        if (refill.kept && !kept_stands && location.pubkey == refill.kept->public_key) {
            // The kept peer stands in for one location only. With locations keyed A, B, B and a
            // kept peer on B, the first B is skipped, while A and the second B get new peers.
            kept_stands = true;
            continue;
        }
        if (!add_location_peer(store, refill, location))
            return save_failure();
    }
    // Filled by fill_from_account only; fill_group leaves it empty, and with it the stored
    // credentials as they are.
    if (refill.account)
        store_account(store, group, *refill.account);
    if (!save_and_sync(store, layout::package))
        return save_failure();
    return std::nullopt;
}

Failed fill_from_account(Store &store, int group_number, const std::string &stored_name,
                         const std::string &group_name, const Account &account)
{
    const std::string group = layout::group_section(group_number);
    const auto read = [&](const char *option, Width width) {
        return store.get(layout::option_path(group, option), width);
    };
    const bool changed = read("username", width::long_text) != account.username ||
                         read("password", width::long_text) != account.password;
    // Read before anything is written, as the failure branch below still needs to know whether the
    // group had a key at the start.
    const bool has_key = !read("public_key", width::key).empty();
    const std::optional<TunnelPeer> peer = tunnel_peer_of_group(store, group_number);
    // A key pair is registered with one account, so a changed name or password calls for a new
    // pair even when the group has one.
    const bool new_key_needed = changed || !has_key;
    if (Failed refused = refuse_new_key(peer, new_key_needed))
        return refused;

    LocationList list = fetch_locations();
    if (list.failed)
        return list.failed;
    Refill refill{group_number, group_name, std::move(list.locations), std::nullopt, account,
                  std::nullopt};
    std::optional<Registration> refused;
    if (Failed failed = settle_refill(refill, peer, new_key_needed, account, refused)) {
        // Only a group without a key takes the new credentials here. One that has a key keeps its
        // old credentials, which its key pair was registered with. The key failure is still
        // returned after a good save.
        if (failed->error == Error::key_generation && !has_key)
            if (Failed unsaved =
                    keep_credentials_of_keyless_group(store, group, stored_name, account, changed))
                return unsaved;
        return failed;
    }
    if (Failed failed = write_refill(store, refill))
        return failed;
    // The token was the old account's; it goes once the new one is stored.
    if (changed)
        remove_provider_token(stored_name);
    return std::nullopt;
}

FillOutcome fill_group(int group_number, const std::string &group_name,
                       const std::vector<Location> &locations, const Account &account)
{
    FillOutcome outcome;
    Store store{packages::wireguard, packages::network};
    // Only a missing key counts here: the given account is not compared with the stored one, and
    // goes unused when the group has a key.
    const bool new_key_needed =
        store.get(layout::option_path(layout::group_section(group_number), "public_key"), width::key)
            .empty();
    const std::optional<TunnelPeer> peer = tunnel_peer_of_group(store, group_number);
    // Assigns and tests in one step: an empty result means the fill may go on.
    if ((outcome.failed = refuse_new_key(peer, new_key_needed)))
        return outcome;
    Refill refill{group_number, group_name, locations, std::nullopt, std::nullopt, std::nullopt};
    if (Failed failed = settle_refill(refill, peer, new_key_needed, account, outcome.refused)) {
        // A refusal of the account is answered by the export's own result.
        if (!outcome.refused)
            outcome.failed = std::move(failed);
        return outcome;
    }
    // Copied before the write, so new_key can be set together with failed when the write goes
    // wrong.
    outcome.new_key = refill.new_key;
    outcome.failed = write_refill(store, refill);
    return outcome;
}

} // namespace wg::providers::azirevpn
