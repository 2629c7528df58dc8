// settings.cpp - a peer's tunnel settings (set_setting, get_setting) and
// the global proxy switch (set_proxy).
#include <optional>
#include <string>
#include <unistd.h>

#include "frame/method.h"
#include "frame/numbers.h"
#include "frame/params.h"
#include "common/root_path.h"
#include "frame/quoting.h"
#include "frame/store.h"
#include "qx_utils.h"
#include "package/route_rules.h"
#include "routes/rule_values.h"
#include "package/layout.h"
#include "package/tunnel_section.h"
#include "tunnel/firewall.h"
#include "wg_client.h"

namespace wg {
namespace {

constexpr int default_tunnel_mtu = 1420;
constexpr std::size_t setting_width = 8;
constexpr const char *firewall_package = "firewall";
constexpr const char *tunnel_zone = "firewall.wgclient";

// The settings a call changes; each one absent stays as it is.
struct SettingChanges {
    std::optional<bool> local_access, masq;
    std::optional<int> default_metric, mtu;
};

// A number whose text would not read back whole is refused, never cut.
int read_setting_changes(json_t *params, SettingChanges &changes)
{
    if (has_param(params, "local_access"))
        changes.local_access = bool_param(params, "local_access");
    if (has_param(params, "masq"))
        changes.masq = bool_param(params, "masq");
    if (has_param(params, "default_metric"))
        changes.default_metric = int_param(params, "default_metric");
    if (has_param(params, "mtu"))
        changes.mtu = int_param(params, "mtu");
    if ((changes.default_metric && !routes::number_fits(*changes.default_metric)) ||
        (changes.mtu && !routes::number_fits(*changes.mtu)))
        return err::bad_value;
    return err::none;
}

// Where the tunnel stands for this peer. Settings reach the running tunnel
// only when it runs on this very peer: a change to another peer must not
// open the LAN to the running server or change its MTU.
struct TunnelStand {
    bool enabled = false;
    bool on_this_peer = false;
};

TunnelStand read_tunnel_stand(Store &store, const std::string &peer_section)
{
    const TunnelInterface tunnel = read_tunnel_interface(store);
    TunnelStand stand;
    stand.enabled = tunnel.disabled == "0";
    stand.on_this_peer = stand.enabled && tunnel.peer == peer_section;
    return stand;
}

const char *switch_text(bool on) { return on ? "1" : "0"; }

// Writes the changes through the handle. With the tunnel stopped the zone
// keeps its masquerading in step with the peer, and a missing zone is made
// for it; the next start builds the rest from the stored values. Answers
// whether the firewall package was changed.
bool store_changes(Store &store, const std::string &peer_section, int peer,
                   const SettingChanges &changes, const TunnelStand &stand)
{
    bool firewall_changed = false;
    auto store_option = [&](const char *option, const std::string &value) {
        store.set_name(layout::package, peer_section, option, value);
    };
    if (changes.local_access) {
        if (!stand.enabled && store.get(tunnel_zone, 32).empty())
            store.set(tunnel_zone, "zone");
        store_option("local_access", switch_text(*changes.local_access));
    }
    if (changes.default_metric) {
        const std::string metric = std::to_string(*changes.default_metric);
        store_option("default_metric", metric);
        routes::fill_default_metric(store, peer, metric);
    }
    if (changes.masq) {
        if (!stand.enabled) {
            store.set(std::string(tunnel_zone) + ".masq", switch_text(*changes.masq));
            store.set(std::string(tunnel_zone) + ".masq6", switch_text(*changes.masq));
            firewall_changed = true;
        }
        store_option("masq", switch_text(*changes.masq));
    }
    if (changes.mtu && *changes.mtu != 0)
        store_option("mtu", std::to_string(*changes.mtu));
    else if (changes.mtu)
        store.remove(layout::option_path(peer_section, "mtu"));
    return firewall_changed;
}

std::string firewall_reload_line()
{
    return shell_quote(common::root_path("/etc/init.d/firewall")) + " reload >/dev/null 2>&1; " +
           shell_quote(common::root_path("/usr/bin/clean_client_conntrack")) + " >/dev/null 2>&1";
}

// The MTU is set on the live interface first, then networking reloads with
// the stored one; one line keeps them in that order.
std::string tunnel_mtu_line(int mtu)
{
    return "ip link set wgclient mtu " + shell_quote(std::to_string(mtu)) + "; " +
           shell_quote(common::root_path("/etc/init.d/network")) + " reload >/dev/null 2>&1";
}

int set_setting_body(json_t *params)
{
    if (!has_all(params, {"group_id", "peer_id"}))
        return err::missing_param;
    if (is_rce_risk(params))
        return err::unsafe_text;
    SettingChanges changes;
    if (int checked = read_setting_changes(params, changes); checked != err::none)
        return checked;

    const int peer = int_param(params, "peer_id");
    const std::string peer_section = layout::peer_section(peer);
    Store store;
    const TunnelStand stand = read_tunnel_stand(store, peer_section);
    const bool firewall_changed = store_changes(store, peer_section, peer, changes, stand);
    // The zone is rebuilt from the peer as start builds it.
    const int masq = read_number(store.get_name(layout::package, peer_section, "masq", setting_width));
    const int local_access =
        read_number(store.get_name(layout::package, peer_section, "local_access", setting_width));
    if (!store.commit(layout::package))
        return err::save_failed;
    if (firewall_changed && !store.commit(firewall_package))
        return err::save_failed;
    store.release();

    const bool zone_follows = stand.on_this_peer && (changes.local_access || changes.masq);
    if (zone_follows && set_wgclient_firewall(1, masq, local_access) != 0)
        return err::save_failed;
    fork_exec(firewall_reload_line().c_str());
    if (changes.mtu && stand.on_this_peer)
        fork_exec(tunnel_mtu_line(*changes.mtu != 0 ? *changes.mtu : default_tunnel_mtu).c_str());
    ::sync();
    return err::none;
}

int get_setting_body(json_t *params, json_t *result)
{
    if (!has_all(params, {"group_id", "peer_id"}))
        return err::missing_param;
    const std::string peer_section = layout::peer_section(int_param(params, "peer_id"));
    Store store;
    auto read = [&](const char *option) {
        return store.get_name(layout::package, peer_section, option, setting_width);
    };
    const std::string local_access = read("local_access");
    const std::string default_metric = read("default_metric");
    const std::string masq = read("masq");
    const std::string mtu = read("mtu");
    store.release();

    json_object_set_new(result, "local_access", json_boolean(local_access == "1"));
    json_object_set_new(result, "default_metric", json_integer(read_number(default_metric)));
    // Masquerading is on unless the peer turned it off.
    json_object_set_new(result, "masq", json_boolean(masq.empty() || read_number(masq) != 0));
    if (!mtu.empty())
        json_object_set_new(result, "mtu", json_integer(read_number(mtu)));
    return err::none;
}

int set_proxy_body(json_t *params)
{
    if (!has_param(params, "enable"))
        return err::bad_value;
    Store store;
    // The switch lives in the installed `global` section; without it there
    // is nowhere to keep it, and that is no success.
    if (!store.set("wireguard.global.global_proxy", switch_text(bool_param(params, "enable"))))
        return err::save_failed;
    return save_and_sync(store, layout::package);
}

} // namespace
} // namespace wg

extern "C" int set_setting(json_t *params, json_t *result)
{
    return wg::run_method(result, [&] { return wg::set_setting_body(params); });
}

extern "C" int get_setting(json_t *params, json_t *result)
{
    return wg::run_method(result, [&] { return wg::get_setting_body(params, result); });
}

extern "C" int set_proxy(json_t *params, json_t *result)
{
    return wg::run_method(result, [&] { return wg::set_proxy_body(params); });
}
