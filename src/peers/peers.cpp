// peers.cpp - peers entered by hand: add_config creates one in a group,
// set_config writes new values over an existing one.
#include <string>
#include <unistd.h>

#include "frame/method.h"
#include "frame/params.h"
#include "common/root_path.h"
#include "frame/fs.h"
#include "frame/store.h"
#include "frame/wg_keys.h"
#include "qx_utils.h"
#include "package/identifiers.h"
#include "package/layout.h"
#include "wg_client.h"

namespace wg {
namespace {

constexpr int highest_listen_port = 65534;

// The peer's texts, read once; a required one that is not a JSON string is
// treated as missing, never stored as something else.
struct PeerTexts {
    std::string name, address_v4, private_key, end_point, allowed_ips, public_key;
    std::optional<std::string> dns, address_v6, preshared_key;
};

bool read_peer_texts(json_t *params, PeerTexts &texts)
{
    struct Required {
        const char *key;
        std::string *into;
    } required[] = {
        {"name", &texts.name},           {"address_v4", &texts.address_v4},
        {"private_key", &texts.private_key}, {"end_point", &texts.end_point},
        {"allowed_ips", &texts.allowed_ips}, {"public_key", &texts.public_key},
    };
    for (const Required &field : required) {
        std::optional<std::string> value = text_param(params, field.key);
        if (!value)
            return false;
        *field.into = std::move(*value);
    }
    texts.dns = text_param(params, "dns");
    texts.address_v6 = text_param(params, "address_v6");
    texts.preshared_key = text_param(params, "preshared_key");
    return true;
}

// The checks both methods make before the store is opened.
int check_peer_call(json_t *params, std::initializer_list<const char *> required, PeerTexts &texts)
{
    if (!has_all(params, required))
        return err::missing_param;
    if (is_rce_risk(params))
        return err::unsafe_text;
    if (!read_peer_texts(params, texts))
        return err::missing_param;
    if (check_string_length(texts.name.c_str(), 64))
        return err::bad_value;
    std::string trimmed = texts.name;
    if (*trim_string(trimmed.data()) == '\0')
        return err::bad_value;
    if (!path_exists(common::root_path(layout::package_file)))
        return err::no_package;
    return err::none;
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

void write_common_options(PeerWriter &peer, const PeerTexts &texts, json_t *params)
{
    peer.set("private_key", texts.private_key);
    peer.set("public_key", texts.public_key);
    peer.set("end_point", texts.end_point);
    peer.set("allowed_ips", texts.allowed_ips);
    if (has_param(params, "dns") && texts.dns)
        peer.set("dns", *texts.dns);
    if (has_param(params, "address_v6") && texts.address_v6)
        peer.set("address_v6", *texts.address_v6);
    if (has_param(params, "ipv6_enable"))
        peer.set("ipv6_enable", bool_param(params, "ipv6_enable") ? "1" : "0");
}

bool is_empty_string_param(json_t *params, const char *key)
{
    json_t *value = json_object_get(params, key);
    return json_is_string(value) && json_string_length(value) == 0;
}

int add_config_body(json_t *params, json_t *result)
{
    PeerTexts texts;
    int checked = check_peer_call(params,
                                  {"group_id", "name", "address_v4", "private_key", "end_point",
                                   "allowed_ips", "public_key", "presharedkey_enable"},
                                  texts);
    if (checked != err::none)
        return checked;

    Store store;
    const int number = draw_number(store, peer_draw());
    if (number < 0)
        return err::save_failed;
    const std::string section = layout::peer_section(number);
    store.add(layout::section_path(section), layout::peers_type);
    PeerWriter peer(store, section);
    peer.set("group_id", std::to_string(int_param(params, "group_id")));
    peer.set("name", texts.name);
    peer.set("persistent_keepalive", has_param(params, "persistent_keepalive")
                                         ? std::to_string(int_param(params, "persistent_keepalive"))
                                         : "25");
    if (has_param(params, "mtu"))
        peer.set("mtu", std::to_string(int_param(params, "mtu")));
    peer.set("address_v4", texts.address_v4);
    if (has_param(params, "listen_port") && !is_empty_string_param(params, "listen_port")) {
        const int port = int_param(params, "listen_port");
        // Refused after the section was made: the handle goes without a
        // commit, so nothing of the new peer is stored.
        if (port < 1 || port > highest_listen_port)
            return err::bad_value;
        peer.set("listen_port", std::to_string(port));
    }
    write_common_options(peer, texts, params);

    const bool enabled = bool_param(params, "presharedkey_enable");
    const bool key_given = has_param(params, "preshared_key") && texts.preshared_key;
    if (key_given && !texts.preshared_key->empty()) {
        peer.set("presharedkey_enable", "1");
        peer.set("preshared_key", *texts.preshared_key);
    }
    if (!key_given)
        peer.set("presharedkey_enable", "0");
    if (enabled) {
        peer.set("presharedkey_enable", "1");
        if (!key_given)
            peer.set("preshared_key", generate_preshared_key());
    }
    peer.set("local_access", "0");
    peer.set("masq", "1");

    const int saved = save_and_sync(store, layout::package);
    if (saved == err::none)
        json_object_set_new(result, "peer_id", json_string(std::to_string(number).c_str()));
    return saved;
}

int set_config_body(json_t *params)
{
    PeerTexts texts;
    int checked = check_peer_call(params,
                                  {"group_id", "peer_id", "name", "address_v4", "private_key",
                                   "end_point", "allowed_ips", "public_key",
                                   "presharedkey_enable"},
                                  texts);
    if (checked != err::none)
        return checked;

    Store store;
    const std::string section = layout::peer_section(int_param(params, "peer_id"));
    // Only an existing peer is edited: writing the options of a missing
    // section would answer success for nothing stored.
    if (store.get(layout::section_path(section), 32) != layout::peers_type)
        return err::bad_value;
    PeerWriter peer(store, section);
    peer.set("name", texts.name);
    const int keepalive = int_param(params, "persistent_keepalive");
    peer.set("persistent_keepalive", keepalive != 0 ? std::to_string(keepalive) : "25");
    const int mtu = int_param(params, "mtu");
    peer.set("mtu", mtu != 0 ? std::to_string(mtu) : "1420");
    peer.set("address_v4", texts.address_v4);
    const int port = int_param(params, "listen_port");
    peer.set("listen_port", port >= 1 && port <= highest_listen_port ? std::to_string(port) : "");
    write_common_options(peer, texts, params);

    const bool enabled = bool_param(params, "presharedkey_enable");
    const bool key_given = has_param(params, "preshared_key") && texts.preshared_key;
    if (key_given && !texts.preshared_key->empty())
        peer.set("preshared_key", *texts.preshared_key);
    peer.set("presharedkey_enable", enabled ? "1" : "0");
    if (enabled && !key_given)
        peer.set("preshared_key", generate_preshared_key());

    return save_and_sync(store, layout::package);
}

} // namespace
} // namespace wg

extern "C" int add_config(json_t *params, json_t *result)
{
    return wg::run_method(result, [&] { return wg::add_config_body(params, result); });
}

extern "C" int set_config(json_t *params, json_t *result)
{
    return wg::run_method(result, [&] { return wg::set_config_body(params); });
}
