// status.cpp - get_status: the tunnel's live state, addresses and counters
// from the platform, and the configured peer from the store.
#include <cstdlib>
#include <memory>
#include <string>

#include "common/json_ptr.h"
#include "frame/numbers.h"
#include "frame/store.h"
#include "package/layout.h"
#include "package/packages.h"
#include "package/tunnel_ipv6.h"
#include "package/tunnel_section.h"
#include "qx_utils.h"
#include "tunnel/endpoint.h"
#include "tunnel/handshake.h"
#include "tunnel/tunnel.h"

namespace wg::tunnel {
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

// Whether the server answers, in every state: a tunnel that is not up has
// no handshake to show.
void answer_handshake(Answer &answer, const Handshake &handshake)
{
    answer.number("latest_handshake", handshake.seconds_since)
        .text("endpoint", handshake.endpoint)
        .flag("connected", handshake.connected);
}

void answer_empty_state(Answer &answer, TunnelState state)
{
    answer.number("status", static_cast<int>(state))
        .text("log", "")
        .text("ipv4", "")
        .text("ipv6", "")
        .number("rx_bytes", 0)
        .number("tx_bytes", 0);
    answer_handshake(answer, Handshake{});
}

void answer_counters(Answer &answer, const char *device)
{
    unsigned long long rx_bytes = 0, tx_bytes = 0;
    if (get_ifstats_by_ifname(device, nullptr, nullptr, &rx_bytes, &tx_bytes) != 0)
        return;
    answer.number("tx_bytes", static_cast<long long>(tx_bytes))
        .number("rx_bytes", static_cast<long long>(rx_bytes));
}

// The peer's own address, or its group's when it has none (provider groups
// keep the addresses on the group).
std::string tunnel_address(Store &store, const std::string &peer, const std::string &group,
                           const char *option, Width width)
{
    std::string address = store.get(layout::option_path(peer, option), width);
    if (address.empty())
        address = store.get(layout::option_path(group, option), width);
    return address;
}

// The IPv6 address only when the device has one, by the rule the protocol
// handler builds it by.
void answer_addresses(Answer &answer, Store &store, const std::string &peer)
{
    const std::string group = layout::group_section(
        read_number(store.get(layout::option_path(peer, "group_id"), width::number)));
    answer.text("ipv4", tunnel_address(store, peer, group, "address_v4", width::short_text));
    if (tunnel_ipv6::peer_uses_ipv6(store, peer))
        answer.text("ipv6", tunnel_address(store, peer, group, "address_v6", width::text));
}

void answer_live_status(Answer &answer)
{
    Store store{packages::wireguard, packages::network, packages::qxipv6};
    answer.flag("proxy", store.get("wireguard.global.global_proxy", width::number) == "1");
    const tunnel_section::Stand tunnel = tunnel_section::read(store);
    if (!tunnel.enabled()) {
        answer_empty_state(answer, TunnelState::stopped);
        return;
    }
    common::JsonPtr status = interface_status();
    if (!json_is_true(json_object_get(status.get(), "up"))) {
        answer_empty_state(answer, TunnelState::not_up);
        return;
    }
    answer.number("status", static_cast<int>(TunnelState::up)).text("log", "");
    const char *device = json_string_value(json_object_get(status.get(), "l3_device"));
    if (device) {
        answer_counters(answer, device);
        answer_addresses(answer, store, tunnel.peer);
    }
    const std::string public_key =
        store.get(layout::option_path(tunnel.peer, "public_key"), width::key);
    const long long window = handshake_window(store);
    store.release();
    answer_handshake(answer, tunnel_handshake(public_key, window));
}

struct ConfiguredPeer {
    std::string group_number, peer_number, name, end_point;
};

// The peer named by the interface section, when it names one with a group;
// otherwise the first peer of the package.
ConfiguredPeer read_configured_peer(Store &store)
{
    ConfiguredPeer configured;
    const tunnel_section::Stand tunnel = tunnel_section::read(store);
    if (tunnel.present) {
        const std::string &peer = tunnel.peer;
        configured.group_number = store.get(layout::option_path(peer, "group_id"), width::number);
        configured.peer_number = layout::section_number_text(peer, layout::peer_prefix);
        if (!configured.group_number.empty() && !configured.peer_number.empty()) {
            configured.name = store.get(layout::option_path(peer, "name"), width::text);
            configured.end_point = store.get(layout::option_path(peer, "end_point"), width::key);
            return configured;
        }
    }
    configured = {};
    if (store.count(layout::peers_path) == 0)
        return configured;
    const auto read = [&](const char *option, Width width) {
        return store.get_idx(layout::peers_path, 0, option, width);
    };
    configured.peer_number =
        layout::section_number_text(store.section_name(layout::peers_path, 0), layout::peer_prefix);
    configured.group_number = read("group_id", width::number);
    configured.name = read("name", width::text);
    configured.end_point = read("end_point", width::key);
    return configured;
}

void answer_configured_peer(Answer &answer)
{
    Store store{packages::wireguard, packages::network};
    const ConfiguredPeer configured = read_configured_peer(store);
    const Endpoint end_point = split_endpoint(configured.end_point);
    answer.stored_number("group_id", configured.group_number)
        .stored_number("peer_id", configured.peer_number)
        .text("name", configured.name)
        .text("domain", end_point.host)
        .stored_number("port", end_point.port);
}

} // namespace

Error get_status(const Params &, Answer &answer)
{
    answer_live_status(answer);
    answer_configured_peer(answer);
    return Error::none;
}

} // namespace wg::tunnel
