// status.cpp - get_status: the tunnel's live state, addresses and counters
// from the platform, and the configured peer from the store.
#include <cstdlib>
#include <memory>
#include <string>

#include "common/json_ptr.h"
#include "frame/method.h"
#include "frame/numbers.h"
#include "frame/store.h"
#include "qx_utils.h"
#include "frame/answer.h"
#include "package/layout.h"
#include "tunnel/endpoint.h"
#include "wg_client.h"

namespace wg {
namespace {

enum class TunnelState { stopped = 0, up = 1, not_up = 2 };

struct TextRelease {
    void operator()(char *text) const { std::free(text); }
};

// The interface's status from the bus, parsed; null when there is no
// answer or it is not JSON.
common::JsonPtr interface_status()
{
    char *raw = nullptr;
    qx_ubus_call("network.interface.wgclient", "status", 1000, &raw);
    std::unique_ptr<char, TextRelease> answer(raw);
    if (!answer)
        return nullptr;
    json_error_t error;
    return common::JsonPtr(json_loads(answer.get(), 0, &error));
}

void set_empty_state(json_t *result, TunnelState state)
{
    json_object_set_new(result, "status", json_integer(static_cast<int>(state)));
    json_object_set_new(result, "log", json_string(""));
    json_object_set_new(result, "ipv4", json_string(""));
    json_object_set_new(result, "ipv6", json_string(""));
    json_object_set_new(result, "rx_bytes", json_integer(0));
    json_object_set_new(result, "tx_bytes", json_integer(0));
}

void set_counters(json_t *result, const char *device)
{
    unsigned long long rx_bytes = 0, tx_bytes = 0;
    if (get_ifstats_by_ifname(device, nullptr, nullptr, &rx_bytes, &tx_bytes) != 0)
        return;
    json_object_set_new(result, "tx_bytes", json_integer(static_cast<json_int_t>(tx_bytes)));
    json_object_set_new(result, "rx_bytes", json_integer(static_cast<json_int_t>(rx_bytes)));
}

// The peer's own address, or its group's when it has none (provider groups
// keep the addresses on the group).
std::string tunnel_address(Store &store, const std::string &peer, const std::string &group,
                           const char *option, std::size_t width)
{
    std::string address = store.get(layout::option_path(peer, option), width);
    if (address.empty())
        address = store.get(layout::option_path(group, option), width);
    return address;
}

void set_addresses(json_t *result, Store &store, bool ipv6_on)
{
    const std::string peer = store.get("network.wgclient.config", 32);
    const std::string group = layout::group_section(
        read_number(store.get(layout::option_path(peer, "group_id"), 8)));
    set_answer_text(result, "ipv4", tunnel_address(store, peer, group, "address_v4", 32));
    if (ipv6_on)
        set_answer_text(result, "ipv6", tunnel_address(store, peer, group, "address_v6", 128));
}

void set_live_status(json_t *result)
{
    Store store;
    const bool ipv6_on = read_number(store.get("qxipv6.globals.enabled", 8)) == 1;
    json_object_set_new(result, "proxy",
                        json_boolean(store.get("wireguard.global.global_proxy", 8) == "1"));
    if (store.get("network.wgclient.disabled", 8) != "0") {
        set_empty_state(result, TunnelState::stopped);
        return;
    }
    common::JsonPtr status = interface_status();
    if (!json_is_true(json_object_get(status.get(), "up"))) {
        set_empty_state(result, TunnelState::not_up);
        return;
    }
    json_object_set_new(result, "status", json_integer(static_cast<int>(TunnelState::up)));
    json_object_set_new(result, "log", json_string(""));
    const char *device = json_string_value(json_object_get(status.get(), "l3_device"));
    if (!device)
        return;
    set_counters(result, device);
    set_addresses(result, store, ipv6_on);
}

struct ConfiguredPeer {
    std::string group_number, peer_number, name, end_point;
};

// The peer named by the interface section, when it names one with a group;
// otherwise the first peer of the package.
ConfiguredPeer read_configured_peer(Store &store)
{
    ConfiguredPeer configured;
    if (store.exists("network.wgclient")) {
        const std::string peer = store.get("network.wgclient.config", 32);
        configured.group_number = store.get(layout::option_path(peer, "group_id"), 8);
        configured.peer_number = layout::section_number_text(peer, layout::peer_prefix);
        if (!configured.group_number.empty() && !configured.peer_number.empty()) {
            configured.name = store.get(layout::option_path(peer, "name"), 128);
            configured.end_point = store.get(layout::option_path(peer, "end_point"), 64);
            return configured;
        }
    }
    configured = {};
    if (store.count(layout::peers_path) == 0)
        return configured;
    configured.peer_number =
        layout::section_number_text(store.section_name(layout::peers_path, 0), layout::peer_prefix);
    configured.group_number = store.get_idx(layout::peers_path, 0, "group_id", 8);
    configured.name = store.get_idx(layout::peers_path, 0, "name", 128);
    configured.end_point = store.get_idx(layout::peers_path, 0, "end_point", 64);
    return configured;
}

void set_configured_peer(json_t *result)
{
    Store store;
    const ConfiguredPeer configured = read_configured_peer(store);
    const Endpoint end_point = split_endpoint(configured.end_point);
    json_object_set_new(result, "group_id", json_integer(read_number(configured.group_number)));
    json_object_set_new(result, "peer_id", json_integer(read_number(configured.peer_number)));
    set_answer_text(result, "name", configured.name);
    set_answer_text(result, "domain", end_point.host);
    json_object_set_new(result, "port", json_integer(read_number(end_point.port)));
}

int get_status_body(json_t *result)
{
    set_live_status(result);
    set_configured_peer(result);
    return err::none;
}

} // namespace
} // namespace wg

extern "C" int get_status(json_t *, json_t *result)
{
    return wg::run_method(result, [&] { return wg::get_status_body(result); });
}
