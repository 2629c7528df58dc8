// tunnel_guard.h - what removals must know of the tunnel: `network.wgclient`
// names the peer section in use and whether the tunnel is enabled.
#pragma once

#include <string>

#include "frame/store.h"

namespace wg {

struct TunnelInterface {
    bool present = false;    // the `network.wgclient` section exists
    std::string peer;        // `config`: "peer_%d" of the configured peer
    std::string disabled;    // `disabled` as stored ("" when absent)
};

TunnelInterface read_tunnel_interface(Store &store);

} // namespace wg
