// tunnel.cpp - start and stop of the client tunnel `wgclient` (its
// interface section and firewall zone), and the default configured peer.
#include <string>
#include <unistd.h>

#include "common/root_path.h"
#include "frame/fs.h"
#include "frame/numbers.h"
#include "frame/store.h"
#include "package/layout.h"
#include "package/packages.h"
#include "package/provider_groups.h"
#include "package/tunnel_section.h"
#include "qx_utils.h"
#include "tunnel/firewall.h"
#include "tunnel/tunnel.h"

namespace wg::tunnel {
namespace {

constexpr const char *dns_file = "/tmp/resolv.conf.d/resolv.conf.wg";
// Down, then up, in this order: netifd brings an interface that is asked
// up while it goes down up again once it is down, and runs its setup anew.
constexpr const char *interface_restart_line =
    "ubus call network.interface.wgclient down >/dev/null 2>&1; "
    "ubus call network.interface.wgclient up >/dev/null 2>&1";

struct StartRequest {
    int group = 0;
    int peer = 0;
    bool reload_network = true;
};

// The OpenVPN client and this tunnel may run together only under the route
// policy's proxy modes 1 and 2.
bool openvpn_blocks_start(Store &store)
{
    const int proxy_mode =
        read_number(store.get("vpnpolicy.route_policy.proxy_mode", width::number));
    if (proxy_mode == 1 || proxy_mode == 2)
        return false;
    return store.get("network.ovpnclient.disabled", width::number) == "0";
}

// A peer that does not exist belongs to no group, group 0 included: the
// tunnel must never be enabled on a section that is not there.
bool peer_in_group(Store &store, const std::string &peer, int group_number)
{
    if (!store.exists(layout::section_path(peer)))
        return false;
    return read_number(store.get(layout::option_path(peer, "group_id"), width::number)) ==
           group_number;
}

struct PeerFirewall {
    int masq = 1;
    int local_access = 0;
};

// An absent or empty `masq` is on, the value every peer is made with.
PeerFirewall read_peer_firewall(Store &store, const std::string &peer)
{
    PeerFirewall settings;
    const std::string masq = store.get(layout::option_path(peer, "masq"), width::number);
    if (!masq.empty())
        settings.masq = read_number(masq);
    settings.local_access =
        read_number(store.get(layout::option_path(peer, "local_access"), width::number));
    return settings;
}

Error start_tunnel(const StartRequest &request)
{
    if (!path_exists(common::root_path("/usr/bin/wg")))
        return Error::no_wg_tool;
    if (!path_exists(common::root_path(layout::package_file)))
        return Error::no_package;
    const std::string peer = layout::peer_section(request.peer);

    // The firewall is written once the interface is enabled: a zone that
    // cannot be written refuses the start before anything is changed.
    Store store{packages::wireguard, packages::network, packages::vpnpolicy, packages::firewall};
    if (openvpn_blocks_start(store))
        return Error::openvpn_running;
    if (!peer_in_group(store, peer, request.group))
        return Error::peer_not_in_group;
    // The peer may have been edited since the interface came up; a reload
    // of networking only rebuilds an interface whose own section changed.
    const bool section_unchanged = tunnel_section::enabled_on(store, peer);
    tunnel_section::remove_setup_script(store);
    refresh_companion_group(request.group, request.peer);
    const PeerFirewall settings = read_peer_firewall(store, peer);
    tunnel_section::enable_on(store, peer);
    if (!store.commit(tunnel_section::package))
        return Error::save_failed;
    store.release();

    update_killswitch_policy();
    // The remaining steps run even when the firewall could not be saved, as
    // the interface is already enabled; the caller is told of the failure.
    const bool firewall_saved = set_wgclient_firewall(true, settings.masq, settings.local_access);
    if (request.reload_network) {
        platform_network_reload();
        if (section_unchanged)
            fork_exec(interface_restart_line);
    }
    ::sync();
    return firewall_saved ? Error::none : Error::save_failed;
}

Error stop_tunnel(bool reload_network)
{
    // Likewise the zone that a stop switches off.
    Store store{packages::network, packages::firewall};
    // A missing option is a tunnel that was never started; an empty one
    // counts as running.
    if (tunnel_section::find_disabled(store).value_or("1") == "1")
        return Error::none;
    tunnel_section::set_disabled(store);
    if (!store.commit(tunnel_section::package))
        return Error::save_failed;
    store.release();

    update_killswitch_policy();
    // Going on after a failed firewall save still takes the tunnel down: a
    // second stop would find it disabled and do nothing.
    const bool firewall_saved = set_wgclient_firewall(false, 1, 1);
    if (reload_network)
        platform_network_reload();
    // The tunnel's resolver file; unlink removes a link planted there
    // itself, never what it points to.
    ::unlink(common::root_path(dns_file).c_str());
    ::sync();
    return firewall_saved ? Error::none : Error::save_failed;
}

} // namespace

Error start(const Params &params, Answer &)
{
    if (!params.has_all({"group_id", "peer_id"}))
        return Error::missing_param;
    StartRequest request;
    request.group = params.integer("group_id");
    request.peer = params.integer("peer_id");
    request.reload_network = !params.on("not_reload_network");
    return start_tunnel(request);
}

Error stop(const Params &params, Answer &)
{
    return stop_tunnel(!params.on("not_reload_network"));
}

bool configure_default_peer(const std::string &peer_section)
{
    Store store{packages::network};
    if (tunnel_section::find_configured_peer(store).value_or("nil") != "nil")
        return true;
    tunnel_section::configure_disabled(store, peer_section);
    const bool saved = store.commit(tunnel_section::package);
    store.release();
    ::sync();
    return saved;
}

} // namespace wg::tunnel
