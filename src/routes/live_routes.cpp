// live_routes.cpp - building and starting the live-route command lines.
#include "routes/live_routes.h"

#include "common/root_path.h"
#include "frame/quoting.h"
#include "package/tunnel_section.h"
#include "qx_utils.h"
#include "routes/rule_values.h"

namespace wg::routes {
namespace {
constexpr const char *tunnel_device = "wgclient";
constexpr const char *route_update_script = "/etc/wireguard/scripts/wgclient-route-update.sh";
constexpr std::string_view default_address = "0.0.0.0";
constexpr const char *default_route_table = "8000";
} // namespace

LiveTunnel read_live_tunnel(Store &store)
{
    LiveTunnel tunnel;
    tunnel.enabled = tunnel_section::read(store).enabled();
    if (tunnel.enabled)
        tunnel.proxy_mode = store.get("vpnpolicy.route_policy.proxy_mode", width::number);
    return tunnel;
}

std::string route_delete_line(int route_flag, std::string_view address, std::string_view prefix)
{
    const bool ipv6 = route_flag == family_ipv6;
    std::string destination(address);
    destination.push_back('/');
    destination.append(prefix);
    std::string line = ipv6 ? "ip -6 route del " : "ip route del ";
    line += shell_quote(destination);
    line += " dev ";
    line += tunnel_device;
    if (!ipv6 && address == default_address) {
        line += " table ";
        line += default_route_table;
    }
    return line;
}

std::string route_update_line(std::string_view proxy_mode)
{
    return shell_quote(common::root_path(route_update_script)) + " " + tunnel_device + " " +
           shell_quote(proxy_mode);
}

void start_command(const std::string &line)
{
    fork_exec(line.c_str());
}

} // namespace wg::routes
