// live_routes.h - what touches the tunnel's live routes: the route-update
// script, which makes them from the rules, and the deletion of the routes
// it recorded for a rule that is gone.
#pragma once

#include <string>
#include <string_view>

#include "frame/store.h"

namespace wg::routes {

// What the live-route steps need to know of the tunnel.
struct LiveTunnel {
    bool enabled = false;    // network.wgclient.disabled reads "0"
    std::string peer;        // the configured peer section, "peer_%d"
    std::string proxy_mode;  // vpnpolicy.route_policy.proxy_mode, "" when missing
};
LiveTunnel read_live_tunnel(Store &store);

// "'ROOT/etc/wireguard/scripts/wgclient-route-update.sh' wgclient 'MODE'".
std::string route_update_line(std::string_view proxy_mode);

// Starts a command line detached; its outcome is not awaited.
void start_command(const std::string &line);

// Deletes every route the script recorded for the rule, each by its exact
// key, so that no other route of the same destination (another rule's,
// another device's, the kernel's) can go with it; nothing when it recorded
// none. Waits (bounded) for a script run still under way, which could
// make a route for the rule after the record was looked at.
void delete_recorded_routes(std::string_view rule_section);

} // namespace wg::routes
