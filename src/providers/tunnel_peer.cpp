// tunnel_peer.cpp - finding, keeping and guarding the tunnel's peer in a
// refilled group.
#include "providers/tunnel_peer.h"

#include "frame/numbers.h"
#include "package/layout.h"
#include "package/peer_removal.h"
#include "package/route_rules.h"
#include "package/tunnel_section.h"

namespace wg::providers {

// Protects the tunnel's configured peer while its group is refilled. tunnel_peer_of_group finds
// that peer, refuse_taking turns it into a failure when it is running and will not be kept, and
// remove_refilled_peers runs its own guard on the store before it removes anything. A Failed of
// nullopt means go on.
std::optional<TunnelPeer> tunnel_peer_of_group(Store &store, int group_number)
{
    const tunnel_section::Stand stand = tunnel_section::read(store);
    if (!stand.present || stand.peer.empty() ||
        read_number(store.get(layout::option_path(stand.peer, "group_id"), width::number)) !=
            group_number)
        return std::nullopt;
    TunnelPeer peer;
    peer.number = layout::section_number(stand.peer, layout::peer_prefix);
    peer.name = store.get(layout::option_path(stand.peer, "name"), width::text);
    peer.public_key = store.get(layout::option_path(stand.peer, "public_key"), width::key);
    // Any value but "1", an empty one included, counts as running, so doubt leads to a refusal.
    peer.running = stand.disabled != "1";
    return peer;
}

Failed refuse_taking(const std::optional<TunnelPeer> &peer, bool kept, std::string_view why)
{
    if (!peer || kept || !peer->running)
        return std::nullopt;
    const std::string name = peer->name.empty() ? layout::peer_section(peer->number) : peer->name;
    return Failure{Error::peer_in_use,
                   "The tunnel runs on " + name + ", " + std::string(why) + ": stop it first."};
}

Failed remove_refilled_peers(Store &store, int group_number, std::optional<int> kept_peer)
{
    const Error guarded = tunnel_section::guard_configured_peer(
        store, tunnel_section::StoppedWhen::disabled_reads_1,
        [&](const tunnel_section::Stand &tunnel) {
            // True when the refill would take the tunnel's peer: with kept_peer 7, a tunnel on
            // peer 7 gives false and one on peer 8 of this group gives true.
            return read_number(store.get(layout::option_path(tunnel.peer, "group_id"),
                                         width::number)) == group_number &&
                   (!kept_peer ||
                    layout::section_number(tunnel.peer, layout::peer_prefix) != *kept_peer);
        });
    if (guarded == Error::peer_in_use)
        return Failure{guarded, "The tunnel runs on a peer of this group: stop it first."};
    if (guarded != Error::none)
        return save_failure();
    // The inner call runs first, and its result tells which peers' rules to drop.
    remove_rules_of_peers(store, remove_peers_of_group(store, group_number, kept_peer));
    return std::nullopt;
}

} // namespace wg::providers
