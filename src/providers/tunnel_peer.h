// tunnel_peer.h - the peer the tunnel is configured on, when a refill of
// its group would take it: a refill keeps it as it stands (same section,
// same number, same server) when the new set has its server, and otherwise
// goes on only while the tunnel is stopped, taking the interface section
// with it as the removals do. It never lets another server take its number.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "frame/store.h"
#include "providers/failure.h"

namespace wg::providers {

struct TunnelPeer {
    int number = 0;
    std::string name;        // as stored, for the answer
    std::string public_key;  // the server's key: what tells one server from another
    bool running = false;    // `disabled` is not "1", as the removals read it
};

// The tunnel's configured peer when it is one of the group's peers.
std::optional<TunnelPeer> tunnel_peer_of_group(Store &store, int group_number);

// Error 17 with the detail "The tunnel runs on NAME, <why>: stop it first."
// when the tunnel runs on the peer and the refill will not keep it.
Failed refuse_taking(const std::optional<TunnelPeer> &peer, bool kept, std::string_view why);

// Removes the group's peers but the kept one, with their route rules (a
// rule left behind would pass to the next peer drawn with its number);
// when the removed peers take the stopped tunnel's peer, `network.wgclient`
// goes too and `network` is committed. `wireguard` is left for the caller
// to commit with what it writes.
Failed remove_refilled_peers(Store &store, int group_number, std::optional<int> kept_peer);

} // namespace wg::providers
