// removal.cpp - remove_config (one peer and its route rules) and the
// routine of clear_config_list and clear_user_pass (every peer of a group,
// with or without the group's account credentials).
#include <string>
#include <unordered_set>

#include "frame/numbers.h"
#include "frame/store.h"
#include "package/layout.h"
#include "package/packages.h"
#include "package/peer_removal.h"
#include "package/provider_groups.h"
#include "package/route_rules.h"
#include "package/tunnel_section.h"
#include "peers/peers.h"
#include "qx_utils.h"

namespace wg::peers {
namespace {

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
        if (read_number(store.get_idx(layout::peers_path, index, "group_id", width::number)) !=
            group_number)
            continue;
        store.remove(layout::section_path(peer));
        outcome.removed = true;
        break;
    }
    return outcome;
}

Error remove_peer(int group_number, int peer_number)
{
    Store store{packages::wireguard, packages::network};
    const Error guarded = tunnel_section::guard_configured_peer(
        store, tunnel_section::StoppedWhen::disabled_reads_1,
        [&](const tunnel_section::Stand &tunnel) {
            return layout::section_number(tunnel.peer, layout::peer_prefix) == peer_number;
        });
    if (guarded != Error::none)
        return guarded;
    // The rules go with the peer; a peer of that number in another group
    // stays, and keeps its rules.
    const PeerRemoval outcome = remove_group_peer(store, group_number, peer_number);
    if (outcome.removed || !outcome.exists)
        remove_rules_of_peers(store, {peer_number});
    return save_and_sync(store, layout::package) ? Error::none : Error::save_failed;
}

struct GroupClearing {
    int group = 0;
    bool delete_key = true;        // the group's key pair goes too
    bool clear_credentials = false;
};

Error clear_peers(const GroupClearing &request)
{
    qx_log_level(6);
    Store store{packages::wireguard, packages::network};
    const Error guarded = tunnel_section::guard_configured_peer(
        store, tunnel_section::StoppedWhen::disabled_reads_1,
        [&](const tunnel_section::Stand &tunnel) {
            return read_number(store.get(layout::option_path(tunnel.peer, "group_id"),
                                         width::number)) == request.group;
        });
    if (guarded != Error::none)
        return guarded;
    if (store.count(layout::peers_path) == 0 && !request.clear_credentials)
        return Error::none;

    // Rules left behind would pass to a later peer drawn with the same number.
    remove_rules_of_peers(store, remove_peers_of_group(store, request.group));
    const std::string group = layout::group_section(request.group);
    const std::string group_name = store.get_name(layout::package, group, "group_name", width::key);
    if (request.delete_key) {
        store.remove(layout::option_path(group, "public_key"));
        store.remove(layout::option_path(group, "private_key"));
    }
    if (request.clear_credentials) {
        store.remove(layout::option_path(group, "username"));
        store.remove(layout::option_path(group, "password"));
    }
    if (!save_and_sync(store, layout::package))
        return Error::save_failed;
    // The token goes only once the credentials are gone from the package.
    if (request.clear_credentials)
        remove_provider_token(group_name);
    return Error::none;
}

} // namespace

Error remove_config(const Params &params, Answer &)
{
    if (!params.has_all({"group_id", "peer_id"}))
        return Error::missing_param;
    return remove_peer(params.integer("group_id"), params.integer("peer_id"));
}

Error clear_group(const Params &params, bool clear_credentials)
{
    if (!params.has("group_id"))
        return Error::missing_param;
    GroupClearing request;
    request.group = params.integer("group_id");
    request.delete_key = !params.has("delete_key") || params.on("delete_key");
    request.clear_credentials = clear_credentials;
    return clear_peers(request);
}

Error clear_config_list(const Params &params, Answer &) { return clear_group(params, false); }

Error clear_user_pass(const Params &params, Answer &) { return clear_group(params, true); }

} // namespace wg::peers
