// tunnel_guard.cpp - reading the tunnel's interface section.
#include "package/tunnel_section.h"

namespace wg {

TunnelInterface read_tunnel_interface(Store &store)
{
    TunnelInterface tunnel;
    tunnel.present = !store.get("network.wgclient", 32).empty();
    if (tunnel.present) {
        tunnel.peer = store.get("network.wgclient.config", 32);
        tunnel.disabled = store.get("network.wgclient.disabled", 8);
    }
    return tunnel;
}

} // namespace wg
