// tunnel.cpp - start and stop of the client tunnel `wgclient` (its
// interface section and firewall zone), and add_default_config.
#include <string>
#include <unistd.h>
#include <vector>

#include "frame/method.h"
#include "frame/numbers.h"
#include "frame/params.h"
#include "common/root_path.h"
#include "frame/fs.h"
#include "frame/store.h"
#include "quci.h"
#include "qx_utils.h"
#include "package/layout.h"
#include "tunnel/firewall.h"
#include "wg_client.h"

namespace wg {
namespace {

constexpr const char *network_package = "network";
constexpr const char *interface_path = "network.wgclient";
constexpr const char *dns_file = "/tmp/resolv.conf.d/resolv.conf.wg";

// The value, or `fallback` when the option does not exist: here an empty
// value and a missing one mean different things.
std::string read_or(Store &store, const char *path, std::size_t width, const char *fallback)
{
    std::vector<char> buffer(width, '\0');
    if (!store.is_open() || quci_get(store.context(), path, buffer.data(), width) != 0)
        return fallback;
    buffer[width - 1] = '\0';
    return buffer.data();
}

// The OpenVPN client and this tunnel may run together only under the route
// policy's proxy modes 1 and 2.
bool openvpn_blocks_start(Store &store)
{
    const int proxy_mode = read_number(store.get("vpnpolicy.route_policy.proxy_mode", 8));
    if (proxy_mode == 1 || proxy_mode == 2)
        return false;
    return store.get("network.ovpnclient.disabled", 8) == "0";
}

// A peer that does not exist belongs to no group, group 0 included: the
// tunnel must never be enabled on a section that is not there.
bool peer_in_group(Store &store, const std::string &peer, int group_number)
{
    if (!store.exists(layout::section_path(peer)))
        return false;
    return read_number(store.get(layout::option_path(peer, "group_id"), 8)) == group_number;
}

struct PeerFirewall {
    int masq = 1;
    int local_access = 0;
};

// An absent or empty `masq` is on, the value every peer is made with.
PeerFirewall read_peer_firewall(Store &store, const std::string &peer)
{
    PeerFirewall settings;
    const std::string masq = store.get(layout::option_path(peer, "masq"), 8);
    if (!masq.empty())
        settings.masq = read_number(masq);
    settings.local_access = read_number(store.get(layout::option_path(peer, "local_access"), 8));
    return settings;
}

bool enable_interface(Store &store, const std::string &peer)
{
    const std::string section = interface_path;
    store.set(section, "interface");
    store.set(section + ".proto", "wgclient");
    store.set(section + ".config", peer);
    store.set(section + ".disabled", "0");
    return store.commit(network_package);
}

int start_body(json_t *params)
{
    if (!has_all(params, {"group_id", "peer_id"}))
        return err::missing_param;
    if (!path_exists(common::root_path("/usr/bin/wg")))
        return err::no_wg_tool;
    if (!path_exists(common::root_path(layout::package_file)))
        return err::no_package;
    const int group_number = int_param(params, "group_id");
    const int peer_number = int_param(params, "peer_id");
    const std::string peer = layout::peer_section(peer_number);

    Store store;
    if (openvpn_blocks_start(store))
        return err::openvpn_running;
    if (!peer_in_group(store, peer, group_number))
        return err::peer_not_in_group;
    // Written outside the module for one start only.
    store.remove("network.wgclient.pre_setup_script");
    update_provider_config(group_number, peer_number);
    const PeerFirewall settings = read_peer_firewall(store, peer);
    if (!enable_interface(store, peer))
        return err::save_failed;
    store.release();

    update_killswitch_policy();
    // The remaining steps run even when the firewall could not be saved, as
    // the interface is already enabled; the caller is told of the failure.
    const bool firewall_saved = set_wgclient_firewall(1, settings.masq, settings.local_access) == 0;
    if (!bool_param(params, "not_reload_network"))
        platform_network_reload();
    ::sync();
    return firewall_saved ? err::none : err::save_failed;
}

int stop_body(json_t *params)
{
    Store store;
    // A missing option is a tunnel that was never started; an empty one
    // counts as running.
    if (read_or(store, "network.wgclient.disabled", 8, "1") == "1")
        return err::none;
    store.set("network.wgclient.disabled", "1");
    if (!store.commit(network_package))
        return err::save_failed;
    store.release();

    update_killswitch_policy();
    // Going on after a failed firewall save still takes the tunnel down: a
    // second stop would find it disabled and do nothing.
    const bool firewall_saved = set_wgclient_firewall(0, 1, 1) == 0;
    if (!bool_param(params, "not_reload_network"))
        platform_network_reload();
    // The tunnel's resolver file; unlink removes a link planted there
    // itself, never what it points to.
    ::unlink(common::root_path(dns_file).c_str());
    ::sync();
    return firewall_saved ? err::none : err::save_failed;
}

} // namespace
} // namespace wg

extern "C" int start(json_t *params, json_t *result)
{
    return wg::run_method(result, [&] { return wg::start_body(params); });
}

extern "C" int stop(json_t *params, json_t *result)
{
    return wg::run_method(result, [&] { return wg::stop_body(params); });
}

extern "C" int add_default_config(const char *section)
{
    if (!section)
        return 0;
    try {
        wg::Store store;
        const std::string config = wg::read_or(store, "network.wgclient.config", 128, "nil");
        if (config != "nil")
            return 0;
        store.set("network.wgclient.config", section);
        store.set("network.wgclient.disabled", "1");
        const bool saved = store.commit(wg::network_package);
        store.release();
        ::sync();
        return saved ? 0 : -1;
    } catch (...) {
        return -1;
    }
}
