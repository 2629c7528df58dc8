// live_routes.h - the command lines that touch the tunnel's live routes:
// deleting one rule's route with `ip`, and the route-update script.
#pragma once

#include <string>
#include <string_view>

#include "frame/store.h"

namespace wg::routes {

// What the live-route steps need to know of the tunnel.
struct LiveTunnel {
    bool enabled = false;    // network.wgclient.disabled reads "0"
    std::string proxy_mode;  // vpnpolicy.route_policy.proxy_mode, "" when missing
};
LiveTunnel read_live_tunnel(Store &store);

// "ip route del 'DEST/MASK' dev wgclient", or the "ip -6" form for family 6.
// An IPv4 default route (address exactly "0.0.0.0") lives in the tunnel's
// own table, so " table 8000" is added there. Every stored value is one
// quoted word, whatever it holds.
std::string route_delete_line(int route_flag, std::string_view address, std::string_view prefix);

// "'ROOT/etc/wireguard/scripts/wgclient-route-update.sh' wgclient 'MODE'".
std::string route_update_line(std::string_view proxy_mode);

// Starts a command line detached; its outcome is not awaited.
void start_command(const std::string &line);

} // namespace wg::routes
