// azirevpn.cpp - the AzireVPN steps: the locations list, the registration
// of the group's public key, and one peer per location.
#include "providers/azirevpn.h"

#include <unistd.h>

#include "frame/store.h"
#include "package/identifiers.h"
#include "package/layout.h"
#include "package/peer_removal.h"
#include "providers/curl_request.h"
#include "providers/json_answer.h"
#include "providers/provider_settings.h"
#include "qx_utils.h"

namespace wg::providers::azirevpn {
namespace {

constexpr const char *request_flags = "-LsS";

std::string api_url(const char *path)
{
    Store store;
    return azirevpn_api(store) + path;
}

void store_key_pair(Store &store, const std::string &group, const KeyPair &keys,
                    const Addresses &addresses)
{
    store.set(layout::option_path(group, "public_key"), keys.public_key);
    store.set(layout::option_path(group, "private_key"), keys.private_key);
    store.set(layout::option_path(group, "address_v4"), addresses.address_v4);
    store.set(layout::option_path(group, "address_v6"), addresses.address_v6);
    store.set(layout::option_path(group, "dns"), addresses.dns);
}

// The group's peers carry no key or address of their own: the group's
// stand in for them.
bool add_location_peer(Store &store, int group_number, const std::string &group_name,
                       const Location &location)
{
    const std::optional<int> number = draw_number(store, peer_draw(width::text));
    if (!number)
        return false;
    const std::string peer = layout::peer_section(*number);
    store.add(layout::section_path(peer), layout::peers_type);
    store.set(layout::option_path(peer, "group_id"), std::to_string(group_number));
    store.set(layout::option_path(peer, "name"), layout::provider_peer_name(group_name, location.name));
    store.set(layout::option_path(peer, "end_point"), location.pool + ":51820");
    store.set(layout::option_path(peer, "public_key"), location.pubkey);
    store.set(layout::option_path(peer, "allowed_ips"), "0.0.0.0/0,::/0");
    store.set(layout::option_path(peer, "persistent_keepalive"), "25");
    store.set(layout::option_path(peer, "local_access"), "0");
    store.set(layout::option_path(peer, "masq"), "1");
    return true;
}

} // namespace

std::vector<Location> fetch_locations()
{
    std::optional<std::string> answer = fetch({request_flags, api_url("/v2/locations"), {}, false});
    if (!answer)
        return {};
    common::JsonPtr document = parse_json(*answer);
    return document ? read_locations(document.get(), location_capacity) : std::vector<Location>{};
}

Registration register_key(const Account &account, const std::string &public_key,
                          Addresses &addresses)
{
    qx_log_level(6);
    // The account name goes as it stands, the password and key URL-encoded:
    // the form AzireVPN reads.
    CurlRequest request{request_flags,
                        api_url("/v2/ip"),
                        {{"username", account.username, false},
                         {"password", account.password, true},
                         {"key", public_key, true}},
                        false};
    std::optional<std::string> answer = fetch(request);
    if (!answer)
        return Registration::request_failed;
    common::JsonPtr document = parse_json(*answer);
    return document ? read_registration(document.get(), addresses) : Registration::request_failed;
}

FillOutcome fill_group(int group_number, const std::string &group_name,
                       const std::vector<Location> &locations, const Account &account)
{
    FillOutcome outcome;
    Store store;
    const std::string group = layout::group_section(group_number);
    if (store.get(layout::option_path(group, "public_key"), width::key).empty()) {
        outcome.made_keys = make_key_pair();
        if (!outcome.made_keys) {
            outcome.error = Error::key_generation;
            return outcome;
        }
        Addresses addresses;
        const Registration registration =
            register_key(account, outcome.made_keys->public_key, addresses);
        if (registration != Registration::registered) {
            outcome.refused = registration;
            return outcome;
        }
        outcome.addresses = addresses;
        store_key_pair(store, group, *outcome.made_keys, addresses);
        if (!store.commit(layout::package)) {
            outcome.error = Error::save_failed;
            return outcome;
        }
    }
    remove_peers_of_group_now(group_number);
    for (const Location &location : locations) {
        if (!add_location_peer(store, group_number, group_name, location)) {
            outcome.error = Error::save_failed;
            return outcome;
        }
    }
    if (!store.commit(layout::package))
        outcome.error = Error::save_failed;
    store.release();
    ::sync();
    return outcome;
}

} // namespace wg::providers::azirevpn
