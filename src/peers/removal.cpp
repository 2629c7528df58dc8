// removal.cpp - remove_config (one peer and its route rules) and
// do_clear_config_list with its entries clear_config_list and
// clear_user_pass (every peer of a group, with or without its credentials).
#include <string>
#include <unistd.h>
#include <unordered_set>

#include "frame/method.h"
#include "frame/numbers.h"
#include "frame/params.h"
#include "frame/store.h"
#include "qx_utils.h"
#include "package/layout.h"
#include "package/peer_removal.h"
#include "package/tunnel_section.h"
#include "wg_client.h"

namespace wg {
namespace {

// The running tunnel keeps its peer: when the removal would take the
// configured peer, it goes on only on a stopped tunnel, and then takes the
// interface section with it (start makes it anew).
template <class Affects>
int guard_running_tunnel(Store &store, Affects &&affects)
{
    const TunnelInterface tunnel = read_tunnel_interface(store);
    if (!tunnel.present || !affects(tunnel))
        return err::none;
    if (tunnel.disabled != "1")
        return err::peer_in_use;
    store.remove("network.wgclient");
    return store.commit("network") ? err::none : err::save_failed;
}

struct PeerRemoval {
    bool removed = false;  // the group's peer was found and removed
    bool exists = false;   // a peer section of that number exists at all
};

// Removes the first peer section of the group with the peer number.
PeerRemoval remove_group_peer(Store &store, int group_number, int peer_number)
{
    PeerRemoval outcome;
    const int count = store.count(layout::peers_path);
    for (int index = 0; index < count; ++index) {
        const std::string peer = store.section_name(layout::peers_path, index);
        if (layout::section_number(peer, layout::peer_prefix) != peer_number)
            continue;
        outcome.exists = true;
        if (read_number(store.get_idx(layout::peers_path, index, "group_id", 8)) != group_number)
            continue;
        store.remove(layout::section_path(peer));
        outcome.removed = true;
        break;
    }
    return outcome;
}

int remove_config_body(json_t *params)
{
    if (!has_all(params, {"group_id", "peer_id"}))
        return err::missing_param;
    const int group_number = int_param(params, "group_id");
    const int peer_number = int_param(params, "peer_id");
    Store store;
    const int guarded = guard_running_tunnel(store, [&](const TunnelInterface &tunnel) {
        return layout::section_number(tunnel.peer, layout::peer_prefix) == peer_number;
    });
    if (guarded != err::none)
        return guarded;
    // The rules go with the peer; a peer of that number in another group
    // stays, and keeps its rules.
    const PeerRemoval outcome = remove_group_peer(store, group_number, peer_number);
    if (outcome.removed || !outcome.exists)
        remove_rules_of_peers(store, {peer_number});
    return save_and_sync(store, layout::package);
}

// Removes every peer of the group, from the last index down so that a
// removal never shifts a section still to visit; answers their numbers.
int clear_config_list_body(json_t *params, bool clear_credentials)
{
    if (!has_param(params, "group_id"))
        return err::missing_param;
    const int group_number = int_param(params, "group_id");
    qx_log_level(6);
    Store store;
    const int guarded = guard_running_tunnel(store, [&](const TunnelInterface &tunnel) {
        return read_number(store.get(layout::option_path(tunnel.peer, "group_id"), 8)) ==
               group_number;
    });
    if (guarded != err::none)
        return guarded;
    if (store.count(layout::peers_path) == 0 && !clear_credentials)
        return err::none;

    // Rules left behind would pass to a later peer drawn with the same number.
    remove_rules_of_peers(store, remove_peers_of_group(store, group_number));
    const std::string group = layout::group_section(group_number);
    const std::string group_name = store.get_name(layout::package, group, "group_name", 64);
    json_t *delete_key = json_object_get(params, "delete_key");
    if (!delete_key || json_is_true(delete_key)) {
        store.remove(layout::option_path(group, "public_key"));
        store.remove(layout::option_path(group, "private_key"));
    }
    if (clear_credentials) {
        store.remove(layout::option_path(group, "username"));
        store.remove(layout::option_path(group, "password"));
    }
    const int saved = save_and_sync(store, layout::package);
    // The token goes only once the credentials are gone from the package.
    if (saved == err::none && clear_credentials)
        clear_provider_token(group_name.c_str());
    return saved;
}

} // namespace
} // namespace wg

extern "C" int remove_config(json_t *params, json_t *result)
{
    return wg::run_method(result, [&] { return wg::remove_config_body(params); });
}

extern "C" int do_clear_config_list(json_t *params, json_t *result, bool clear_credentials)
{
    return wg::run_method(result,
                          [&] { return wg::clear_config_list_body(params, clear_credentials); });
}

extern "C" int clear_config_list(json_t *params, json_t *result)
{
    return do_clear_config_list(params, result, false);
}

extern "C" int clear_user_pass(json_t *params, json_t *result)
{
    return do_clear_config_list(params, result, true);
}
