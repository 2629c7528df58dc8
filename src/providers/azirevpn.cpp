// azirevpn.cpp - the AzireVPN steps: the locations list, the registration
// of the group's public key, and one peer per location.
#include <cstdio>
#include <string>
#include <unistd.h>

#include "frame/errors.h"
#include "frame/store.h"
#include "providers/account_text.h"
#include "providers/azirevpn_answers.h"
#include "providers/c_boundary.h"
#include "providers/curl_request.h"
#include "providers/json_answer.h"
#include "providers/provider_settings.h"
#include "qx_utils.h"
#include "package/identifiers.h"
#include "package/layout.h"
#include "wg_client.h"

namespace wg::provider::azirevpn {
namespace {

constexpr const char *request_flags = "-LsS";
constexpr std::size_t peer_name_width = 64;

std::string api_url(const char *path)
{
    Store store;
    return azirevpn_api(store) + path;
}

int fetch_locations(wg_location *table)
{
    std::optional<std::string> answer = fetch({request_flags, api_url("/v2/locations"), {}, false});
    if (!answer)
        return 0;
    common::JsonPtr document = parse_json(*answer);
    return document ? read_locations(document.get(), table, WG_LOCATION_TABLE_SIZE) : 0;
}

int register_key(wg_address &address, const char *account, const char *password,
                 const char *public_key)
{
    qx_log_level(6);
    // The account name goes as it stands, the password and key URL-encoded:
    // the form AzireVPN reads.
    CurlRequest request{request_flags,
                        api_url("/v2/ip"),
                        {{"username", unescape_quotes(account), false},
                         {"password", unescape_quotes(password), true},
                         {"key", public_key, true}},
                        false};
    std::optional<std::string> answer = fetch(request);
    if (!answer)
        return request_failed;
    common::JsonPtr document = parse_json(*answer);
    return document ? read_registration(document.get(), address) : request_failed;
}

void store_key_pair(Store &store, const std::string &group, const wg_key_pair &keys,
                    const wg_address &address)
{
    store.set(layout::option_path(group, "public_key"), keys.public_key);
    store.set(layout::option_path(group, "private_key"), keys.private_key);
    store.set(layout::option_path(group, "address_v4"), address.address_v4);
    store.set(layout::option_path(group, "address_v6"), address.address_v6);
    store.set(layout::option_path(group, "dns"), address.dns);
}

// The group's peers carry no key or address of their own: the group's
// stand in for them.
bool add_location_peer(Store &store, int group_id, const char *group_name,
                       const wg_location &location)
{
    const int number = draw_number(store, peer_draw(128));
    if (number < 0)
        return false;
    const std::string peer = layout::peer_section(number);
    char name[peer_name_width];
    std::snprintf(name, sizeof name, "%s_%s", group_name, location.name);
    store.add(layout::section_path(peer), layout::peers_type);
    store.set(layout::option_path(peer, "group_id"), std::to_string(group_id));
    store.set(layout::option_path(peer, "name"), name);
    store.set(layout::option_path(peer, "end_point"), std::string(location.pool) + ":51820");
    store.set(layout::option_path(peer, "public_key"), location.pubkey);
    store.set(layout::option_path(peer, "allowed_ips"), "0.0.0.0/0,::/0");
    store.set(layout::option_path(peer, "persistent_keepalive"), "25");
    store.set(layout::option_path(peer, "local_access"), "0");
    store.set(layout::option_path(peer, "masq"), "1");
    return true;
}

// 0 when finished (an error for the caller may then be in the result), or
// the registration's negative result with nothing written.
int fill_group(json_t *result, const wg_location *locations, wg_address &address,
               wg_key_pair &keys, int location_count, const char *account, const char *password,
               const char *group_name, int group_id)
{
    Store store;
    const std::string group = layout::group_section(group_id);
    if (store.get(layout::option_path(group, "public_key"), 64).empty()) {
        if (get_peer_key(&keys, 1) != 0) {
            report_error(result, err::key_generation);
            return 0;
        }
        const int registration = register_key(address, account, password, keys.public_key);
        if (registration < 0)
            return registration;
        store_key_pair(store, group, keys, address);
        if (!store.commit(layout::package)) {
            report_error(result, err::save_failed);
            return 0;
        }
    }
    clean_group_peer(group_id);
    for (int index = 0; index < location_count; ++index) {
        if (!add_location_peer(store, group_id, group_name, locations[index])) {
            report_error(result, err::save_failed);
            return 0;
        }
    }
    if (!store.commit(layout::package))
        report_error(result, err::save_failed);
    store.release();
    ::sync();
    return 0;
}

} // namespace
} // namespace wg::provider::azirevpn

using namespace wg::provider;

extern "C" int get_country_url(struct wg_location *locations)
{
    if (!locations)
        return 0;
    return without_exceptions(0, [&] { return azirevpn::fetch_locations(locations); });
}

extern "C" int get_country_config(struct wg_address *address, const char *account,
                                  const char *password, const char *public_key)
{
    if (!address || !account || !password || !public_key)
        return azirevpn::request_failed;
    return without_exceptions(azirevpn::request_failed, [&] {
        return azirevpn::register_key(*address, account, password, public_key);
    });
}

extern "C" int set_azirevpn_info(json_t *result, struct wg_location *locations,
                                 struct wg_address *address, struct wg_key_pair *keys,
                                 int location_count, const char *account, const char *password,
                                 const char *group_name, int group_id)
{
    if (!locations || !address || !keys || !account || !password || !group_name)
        return azirevpn::request_failed;
    if (location_count > WG_LOCATION_TABLE_SIZE)
        location_count = WG_LOCATION_TABLE_SIZE;
    return without_exceptions(azirevpn::request_failed, [&] {
        return azirevpn::fill_group(result, locations, *address, *keys, location_count, account,
                                    password, group_name, group_id);
    });
}
