// live_routes.cpp - the route-update script's command line, and deleting
// the routes it recorded, one by one, under its own lock.
#include "routes/live_routes.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <time.h>

#include "common/child_process.h"
#include "common/root_path.h"
#include "common/unique_fd.h"
#include "frame/quoting.h"
#include "package/tunnel_section.h"
#include "qx_utils.h"
#include "routes/route_record.h"

namespace wg::routes {
namespace {

constexpr const char *tunnel_device = "wgclient";
constexpr const char *route_update_script = "/etc/wireguard/scripts/wgclient-route-update.sh";
// Every route the script makes carries this protocol number; naming it in
// a deletion means that even a wrong record can only take a route of ours.
constexpr const char *route_protocol = "88";
// A run for a few hundred rules takes a second or two.
constexpr int script_wait_ms = 5000;
constexpr int lock_poll_ms = 20;
constexpr int ip_timeout_ms = 5000;
constexpr std::size_t ip_output_bytes = 1024;

// The script takes an exclusive lock on its own file for the whole of a
// run ("exec 9<"$0"; flock 9"); holding the same lock, no run is under
// way. Invalid when there is no script, or a run did not end in time: the
// deletion then goes on without it.
common::UniqueFd wait_for_script_runs()
{
    common::UniqueFd script(
        ::open(common::root_path(route_update_script).c_str(), O_RDONLY | O_CLOEXEC));
    if (!script.valid())
        return script;
    const timespec pause{0, lock_poll_ms * 1000000L};
    for (int waited = 0; waited < script_wait_ms; waited += lock_poll_ms) {
        if (::flock(script.get(), LOCK_EX | LOCK_NB) == 0)
            return script;
        if (errno != EWOULDBLOCK && errno != EINTR)
            break;
        ::nanosleep(&pause, nullptr);
    }
    return common::UniqueFd();
}

std::vector<std::string> delete_argv(const RecordedRoute &route)
{
    std::vector<std::string> argv = {"ip",     "-" + route.family, "route",       "del",
                                     route.prefix, "dev",          tunnel_device, "table",
                                     route.table,  "metric",       route.metric,  "proto",
                                     route_protocol};
    if (!route.gateway.empty()) {
        argv.push_back("via");
        argv.push_back(route.gateway);
    }
    return argv;
}

} // namespace

LiveTunnel read_live_tunnel(Store &store)
{
    LiveTunnel tunnel;
    const tunnel_section::Stand stand = tunnel_section::read(store);
    tunnel.enabled = stand.enabled();
    if (tunnel.enabled) {
        tunnel.peer = stand.peer;
        tunnel.proxy_mode = store.get("vpnpolicy.route_policy.proxy_mode", width::number);
    }
    return tunnel;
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

void delete_recorded_routes(std::string_view rule_section)
{
    // Held to the end: a run that starts meanwhile reads the record after us.
    const common::UniqueFd script_lock = wait_for_script_runs();
    const std::optional<RouteRecord> record = read_route_record();
    if (!record)
        return;
    // A route that is not there any more fails quietly, as it should.
    for (const RecordedRoute &route : record->routes_of(rule_section))
        common::run_command(delete_argv(route), {}, ip_timeout_ms, ip_output_bytes);
}

} // namespace wg::routes
