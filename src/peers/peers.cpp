// peers.cpp - peers entered by hand: add_config creates one in a group,
// set_config writes new values over an existing one.
#include <optional>
#include <string>

#include "common/root_path.h"
#include "frame/fs.h"
#include "frame/mtu.h"
#include "frame/store.h"
#include "frame/wg_keys.h"
#include "package/identifiers.h"
#include "package/layout.h"
#include "package/packages.h"
#include "package/tunnel_ipv6.h"
#include "peers/peers.h"

namespace wg::peers {
namespace {

constexpr int highest_listen_port = 65534;

// A peer as the caller gives it, read once. A required text that is not a
// JSON string is treated as missing, never stored as something else.
struct PeerRequest {
    int group = 0;
    int peer = 0;
    std::string name, address_v4, private_key, end_point, allowed_ips, public_key;
    std::optional<std::string> dns, address_v6, preshared_key;
    std::optional<int> persistent_keepalive, mtu;
    std::optional<int> listen_port;  // given and not ""
    std::optional<bool> ipv6_enable;
    bool preshared_key_enabled = false;
};

// The checks both methods make before the store is opened, in their
// order: the keys present (11), no risky text (13), the texts (11), the
// name (12), an MTU the kernel can take (12).
Error read_peer_request(const Params &params, std::initializer_list<const char *> required,
                        PeerRequest &request)
{
    if (!params.has_all(required))
        return Error::missing_param;
    if (params.risky())
        return Error::unsafe_text;
    struct RequiredText {
        const char *key;
        std::string *into;
    } const texts[] = {
        {"name", &request.name},           {"address_v4", &request.address_v4},
        {"private_key", &request.private_key}, {"end_point", &request.end_point},
        {"allowed_ips", &request.allowed_ips}, {"public_key", &request.public_key},
    };
    for (const RequiredText &text : texts) {
        std::optional<std::string> value = params.text(text.key);
        if (!value)
            return Error::missing_param;
        *text.into = std::move(*value);
    }
    request.dns = params.text("dns");
    request.address_v6 = params.text("address_v6");
    request.preshared_key = params.text("preshared_key");
    // The name is checked in its trimmed form and stored as given.
    if (!checked_name(request.name))
        return Error::bad_value;

    request.group = params.integer("group_id");
    request.peer = params.integer("peer_id");
    if (params.has("persistent_keepalive"))
        request.persistent_keepalive = params.integer("persistent_keepalive");
    if (params.has("mtu")) {
        // Another type reads as 0, as every integer does; a number out of
        // range is refused, never wrapped into another MTU.
        const long long mtu = params.wide_integer("mtu").value_or(0);
        if (!mtu_acceptable(mtu))
            return Error::bad_value;
        request.mtu = static_cast<int>(mtu);
    }
    if (params.has("listen_port") && !params.empty_text("listen_port"))
        request.listen_port = params.integer("listen_port");
    if (params.has("ipv6_enable"))
        request.ipv6_enable = params.on("ipv6_enable");
    request.preshared_key_enabled = params.on("presharedkey_enable");
    return Error::none;
}

bool package_exists() { return path_exists(common::root_path(layout::package_file)); }

bool port_in_range(int port) { return port >= 1 && port <= highest_listen_port; }

// The `ipv6_enable` the peer is left with: the call's, else the stored one.
std::string ipv6_enable_after(const PeerRequest &request, const std::string &stored)
{
    return request.ipv6_enable ? switch_text(*request.ipv6_enable) : stored;
}

// A peer that gets IPv6 on the tunnel needs an MTU that IPv6 can run with,
// or the device would come up without its IPv6 address.
bool mtu_suits_ipv6(Store &store, const PeerRequest &request, const std::string &ipv6_enable)
{
    return !request.mtu || mtu_carries_ipv6(*request.mtu) ||
           !tunnel_ipv6::in_use(tunnel_ipv6::platform_on(store), ipv6_enable);
}

class PeerWriter {
public:
    PeerWriter(Store &store, std::string section) : store_(store), section_(std::move(section)) {}
    void set(const char *option, const std::string &value)
    {
        store_.set(layout::option_path(section_, option), value);
    }

private:
    Store &store_;
    std::string section_;
};

void write_common_options(PeerWriter &peer, const PeerRequest &request)
{
    peer.set("private_key", request.private_key);
    peer.set("public_key", request.public_key);
    peer.set("end_point", request.end_point);
    peer.set("allowed_ips", request.allowed_ips);
    if (request.dns)
        peer.set("dns", *request.dns);
    if (request.address_v6)
        peer.set("address_v6", *request.address_v6);
    if (request.ipv6_enable)
        peer.set("ipv6_enable", switch_text(*request.ipv6_enable));
}

Error add_peer(const PeerRequest &request, Answer &answer)
{
    if (!package_exists())
        return Error::no_package;
    Store store{packages::wireguard, packages::qxipv6};
    if (!mtu_suits_ipv6(store, request, ipv6_enable_after(request, "")))
        return Error::bad_value;
    const std::optional<int> number = draw_number(store, peer_draw());
    if (!number)
        return Error::save_failed;
    const std::string section = layout::peer_section(*number);
    store.add(layout::section_path(section), layout::peers_type);
    PeerWriter peer(store, section);
    peer.set("group_id", std::to_string(request.group));
    peer.set("name", request.name);
    peer.set("persistent_keepalive", request.persistent_keepalive
                                         ? std::to_string(*request.persistent_keepalive)
                                         : "25");
    if (request.mtu)
        peer.set("mtu", std::to_string(*request.mtu));
    peer.set("address_v4", request.address_v4);
    if (request.listen_port) {
        // Refused after the section was made: the handle goes without a
        // commit, so nothing of the new peer is stored.
        if (!port_in_range(*request.listen_port))
            return Error::bad_value;
        peer.set("listen_port", std::to_string(*request.listen_port));
    }
    write_common_options(peer, request);

    const bool key_given = request.preshared_key.has_value();
    if (key_given && !request.preshared_key->empty()) {
        peer.set("presharedkey_enable", "1");
        peer.set("preshared_key", *request.preshared_key);
    }
    if (!key_given)
        peer.set("presharedkey_enable", "0");
    if (request.preshared_key_enabled) {
        peer.set("presharedkey_enable", "1");
        if (!key_given)
            peer.set("preshared_key", generate_preshared_key());
    }
    peer.set("local_access", "0");
    peer.set("masq", "1");

    if (!save_and_sync(store, layout::package))
        return Error::save_failed;
    answer.text("peer_id", std::to_string(*number));
    return Error::none;
}

Error edit_peer(const PeerRequest &request)
{
    if (!package_exists())
        return Error::no_package;
    Store store{packages::wireguard, packages::qxipv6};
    const std::string section = layout::peer_section(request.peer);
    // Only an existing peer is edited: writing the options of a missing
    // section would answer success for nothing stored.
    if (store.get(layout::section_path(section), width::short_text) != layout::peers_type)
        return Error::bad_value;
    const std::string stored_ipv6_enable =
        store.get(layout::option_path(section, "ipv6_enable"), width::number);
    if (!mtu_suits_ipv6(store, request, ipv6_enable_after(request, stored_ipv6_enable)))
        return Error::bad_value;
    PeerWriter peer(store, section);
    peer.set("name", request.name);
    // Here a value that is absent or 0 gives the default.
    const int keepalive = request.persistent_keepalive.value_or(0);
    peer.set("persistent_keepalive", keepalive != 0 ? std::to_string(keepalive) : "25");
    const int mtu = request.mtu.value_or(0);
    peer.set("mtu", mtu != 0 ? std::to_string(mtu) : "1420");
    peer.set("address_v4", request.address_v4);
    const int port = request.listen_port.value_or(0);
    peer.set("listen_port", port_in_range(port) ? std::to_string(port) : "");
    write_common_options(peer, request);

    const bool key_given = request.preshared_key.has_value();
    if (key_given && !request.preshared_key->empty())
        peer.set("preshared_key", *request.preshared_key);
    peer.set("presharedkey_enable", switch_text(request.preshared_key_enabled));
    if (request.preshared_key_enabled && !key_given)
        peer.set("preshared_key", generate_preshared_key());

    return save_and_sync(store, layout::package) ? Error::none : Error::save_failed;
}

} // namespace

Error add_config(const Params &params, Answer &answer)
{
    PeerRequest request;
    const Error error = read_peer_request(params,
                                          {"group_id", "name", "address_v4", "private_key",
                                           "end_point", "allowed_ips", "public_key",
                                           "presharedkey_enable"},
                                          request);
    return error != Error::none ? error : add_peer(request, answer);
}

Error set_config(const Params &params, Answer &)
{
    PeerRequest request;
    const Error error = read_peer_request(params,
                                          {"group_id", "peer_id", "name", "address_v4",
                                           "private_key", "end_point", "allowed_ips",
                                           "public_key", "presharedkey_enable"},
                                          request);
    return error != Error::none ? error : edit_peer(request);
}

} // namespace wg::peers
