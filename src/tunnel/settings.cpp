// settings.cpp - a peer's tunnel settings (set_setting, get_setting) and
// the global proxy switch (set_proxy).
#include <optional>
#include <string>
#include <unistd.h>

#include "frame/mtu.h"
#include "frame/numbers.h"
#include "frame/quoting.h"
#include "frame/store.h"
#include "package/layout.h"
#include "package/packages.h"
#include "package/route_rules.h"
#include "package/tunnel_ipv6.h"
#include "package/tunnel_section.h"
#include "qx_utils.h"
#include "tunnel/firewall.h"
#include "tunnel/tunnel.h"

namespace wg::tunnel {
namespace {

constexpr int default_tunnel_mtu = 1420;
constexpr const char *tunnel_zone = "firewall.wgclient";

// The settings a call changes; each one absent stays as it is.
struct SettingChanges {
    int peer = 0;
    std::optional<bool> local_access, masq;
    std::optional<int> default_metric, mtu;
};

// A default metric becomes the metric of route rules, which the kernel
// keeps unsigned: no sign. Its text must read back whole from the 8-byte
// option, which keeps it well below the kernel's 32-bit limit.
bool default_metric_acceptable(long long metric) { return metric >= 0 && number_fits(metric); }

// The checks in their order: both numbers present (11), no risky text
// (13), numbers the kernel and the store can take (12): a number is
// refused, never cut or wrapped into another one. Another type than an
// integer reads as 0, as every integer param does.
Error read_setting_changes(const Params &params, SettingChanges &changes)
{
    if (!params.has_all({"group_id", "peer_id"}))
        return Error::missing_param;
    if (params.risky())
        return Error::unsafe_text;
    if (params.has("local_access"))
        changes.local_access = params.on("local_access");
    if (params.has("masq"))
        changes.masq = params.on("masq");
    if (params.has("default_metric")) {
        const long long metric = params.wide_integer("default_metric").value_or(0);
        if (!default_metric_acceptable(metric))
            return Error::bad_value;
        changes.default_metric = static_cast<int>(metric);
    }
    if (params.has("mtu")) {
        const long long mtu = params.wide_integer("mtu").value_or(0);
        if (!mtu_acceptable(mtu))
            return Error::bad_value;
        changes.mtu = static_cast<int>(mtu);
    }
    changes.peer = params.integer("peer_id");
    return Error::none;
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
    const tunnel_section::Stand tunnel = tunnel_section::read(store);
    TunnelStand stand;
    stand.enabled = tunnel.enabled();
    stand.on_this_peer = stand.enabled && tunnel.peer == peer_section;
    return stand;
}

// Writes the changes through the handle. With the tunnel stopped the zone
// keeps its masquerading in step with the peer, and a missing zone is made
// for it; the next start builds the rest from the stored values. Answers
// whether the firewall package was changed.
bool store_changes(Store &store, const std::string &peer_section, const SettingChanges &changes,
                   const TunnelStand &stand)
{
    bool firewall_changed = false;
    auto store_option = [&](const char *option, const std::string &value) {
        store.set_name(layout::package, peer_section, option, value);
    };
    if (changes.local_access) {
        if (!stand.enabled && !store.exists(tunnel_zone))
            store.set(tunnel_zone, "zone");
        store_option("local_access", switch_text(*changes.local_access));
    }
    if (changes.default_metric) {
        const std::string metric = std::to_string(*changes.default_metric);
        store_option("default_metric", metric);
        fill_default_metric(store, changes.peer, metric);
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

// The MTU is set on the live interface first, then networking reloads with
// the stored one; one line keeps them in that order.
std::string tunnel_mtu_line(int mtu)
{
    return "ip link set wgclient mtu " + shell_quote(std::to_string(mtu)) + "; " +
           quiet_command("/etc/init.d/network", "reload");
}

Error change_settings(const SettingChanges &changes)
{
    const std::string peer_section = layout::peer_section(changes.peer);
    Store store{packages::wireguard, packages::network, packages::firewall, packages::qxipv6};
    // Refused before anything is written: the handle goes without a commit.
    if (changes.mtu && !mtu_carries_ipv6(*changes.mtu) &&
        tunnel_ipv6::peer_uses_ipv6(store, peer_section))
        return Error::bad_value;
    const TunnelStand stand = read_tunnel_stand(store, peer_section);
    const bool firewall_changed = store_changes(store, peer_section, changes, stand);
    // The zone is rebuilt from the peer as start builds it.
    const auto read = [&](const char *option) {
        return read_number(store.get_name(layout::package, peer_section, option, width::number));
    };
    const int masq = read("masq");
    const int local_access = read("local_access");
    if (!store.commit(layout::package))
        return Error::save_failed;
    if (firewall_changed && !store.commit(packages::firewall))
        return Error::save_failed;
    store.release();

    const bool zone_follows = stand.on_this_peer && (changes.local_access || changes.masq);
    if (zone_follows && !set_wgclient_firewall(true, masq, local_access))
        return Error::save_failed;
    fork_exec(firewall_reload_line().c_str());
    if (changes.mtu && stand.on_this_peer)
        fork_exec(tunnel_mtu_line(*changes.mtu != 0 ? *changes.mtu : default_tunnel_mtu).c_str());
    ::sync();
    return Error::none;
}

void answer_settings(int peer, Answer &answer)
{
    const std::string peer_section = layout::peer_section(peer);
    Store store{packages::wireguard};
    const auto read = [&](const char *option) {
        return store.get_name(layout::package, peer_section, option, width::number);
    };
    const std::string local_access = read("local_access");
    const std::string default_metric = read("default_metric");
    const std::string masq = read("masq");
    const std::string mtu = read("mtu");
    store.release();

    // Masquerading is on unless the peer turned it off.
    answer.flag("local_access", local_access == "1")
        .stored_number("default_metric", default_metric)
        .flag("masq", masq.empty() || read_number(masq) != 0)
        .stored_number_if_set("mtu", mtu);
}

} // namespace

Error set_setting(const Params &params, Answer &)
{
    SettingChanges changes;
    const Error error = read_setting_changes(params, changes);
    return error != Error::none ? error : change_settings(changes);
}

Error get_setting(const Params &params, Answer &answer)
{
    if (!params.has_all({"group_id", "peer_id"}))
        return Error::missing_param;
    answer_settings(params.integer("peer_id"), answer);
    return Error::none;
}

Error set_proxy(const Params &params, Answer &)
{
    if (!params.has("enable"))
        return Error::bad_value;
    const bool enable = params.on("enable");
    Store store{packages::wireguard};
    // The switch lives in the installed `global` section; without it there
    // is nowhere to keep it, and that is no success.
    if (!store.set("wireguard.global.global_proxy", switch_text(enable)))
        return Error::save_failed;
    return save_and_sync(store, layout::package) ? Error::none : Error::save_failed;
}

} // namespace wg::tunnel
