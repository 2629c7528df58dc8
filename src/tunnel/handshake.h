// handshake.h - whether the tunnel's server really answers: WireGuard's
// own word on the peer, its last handshake and the endpoint in use, from
// `wg show wgclient`. An interface that is up says nothing of the server.
#pragma once

#include <string>
#include <string_view>

#include "frame/store.h"

namespace wg::tunnel {

// What the status answers of the peer.
struct Handshake {
    long long seconds_since = -1;  // since the last handshake; -1 none (yet)
    std::string endpoint;          // "address:port" in use, "" for none
    bool connected = false;        // the last handshake is younger than the window
};

// The peer's handshake from what `wg show DEVICE latest-handshakes` and
// `... endpoints` print (a line "KEY<tab>VALUE" a peer) at `now` (Unix
// seconds), for the peer with this public key: a stamp of 0 is no
// handshake yet; a stamp after now (the clock was set
// back) counts as just now but not as connected, since its age is unknown.
Handshake read_handshake(std::string_view latest_handshakes, std::string_view endpoints,
                         std::string_view public_key, long long now, long long window);

// How long a handshake counts as connected: `wireguard.global.handshake_window`
// when it holds whole seconds, else 180 s (WireGuard rekeys a working
// session every two minutes and drops one after three without a handshake).
long long handshake_window(Store &store);

// Asks `wg` about the tunnel's device; no handshake when it cannot tell.
Handshake tunnel_handshake(std::string_view public_key, long long window);

} // namespace wg::tunnel
