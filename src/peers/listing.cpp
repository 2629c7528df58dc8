// listing.cpp - get_config_list (the peers of one group, with the group's
// values standing in) and get_all_config_list (every group with its peers).
#include <string>
#include <unordered_map>
#include <vector>

#include "frame/method.h"
#include "frame/numbers.h"
#include "frame/params.h"
#include "frame/store.h"
#include "qx_utils.h"
#include "frame/answer.h"
#include "package/layout.h"
#include "wg_client.h"

namespace wg {
namespace {

// A peer's listed options as stored, each cut to its reader's width.
struct PeerOptions {
    int number = 0;
    std::string name, address_v4, address_v6, listen_port, private_key, dns, end_point,
        public_key, allowed_ips, persistent_keepalive, preshared_key, mtu, ipv6_enable,
        presharedkey_enable, location;
};

// Each listed option with the width both lists read it with; allowed_ips,
// whose width differs, is read apart.
struct ListedOption {
    std::string PeerOptions::*field;
    const char *option;
    std::size_t width;
};

constexpr ListedOption listed_options[] = {
    {&PeerOptions::name, "name", 128},
    {&PeerOptions::address_v4, "address_v4", 32},
    {&PeerOptions::address_v6, "address_v6", 128},
    {&PeerOptions::listen_port, "listen_port", 8},
    {&PeerOptions::private_key, "private_key", 64},
    {&PeerOptions::dns, "dns", 256},
    {&PeerOptions::end_point, "end_point", 64},
    {&PeerOptions::public_key, "public_key", 64},
    {&PeerOptions::persistent_keepalive, "persistent_keepalive", 8},
    {&PeerOptions::preshared_key, "preshared_key", 64},
    {&PeerOptions::mtu, "mtu", 8},
    {&PeerOptions::ipv6_enable, "ipv6_enable", 8},
    {&PeerOptions::presharedkey_enable, "presharedkey_enable", 8},
    {&PeerOptions::location, "location", 128},
};

PeerOptions read_peer_options(Store &store, int index, std::size_t allowed_ips_width)
{
    PeerOptions peer;
    peer.number = layout::section_number(store.section_name(layout::peers_path, index),
                                         layout::peer_prefix);
    for (const ListedOption &listed : listed_options)
        peer.*listed.field = store.get_idx(layout::peers_path, index, listed.option, listed.width);
    peer.allowed_ips = store.get_idx(layout::peers_path, index, "allowed_ips", allowed_ips_width);
    return peer;
}

// Builds one answer object member by member, in the caller's order.
class Answer {
public:
    Answer() : object_(json_object()) {}
    json_t *release() { return object_; }

    Answer &text(const char *key, const std::string &value)
    {
        set_answer_text(object_, key, value);
        return *this;
    }
    Answer &text_if_set(const char *key, const std::string &value)
    {
        return value.empty() ? *this : text(key, value);
    }
    Answer &number(const char *key, int value)
    {
        json_object_set_new(object_, key, json_integer(value));
        return *this;
    }
    Answer &number(const char *key, const std::string &value)
    {
        return number(key, read_number(value));
    }
    Answer &number_if_set(const char *key, const std::string &value)
    {
        return value.empty() ? *this : number(key, value);
    }
    // True only for "1"; any other text that is there is false.
    Answer &switch_if_set(const char *key, const std::string &value)
    {
        if (!value.empty())
            json_object_set_new(object_, key, json_boolean(value == "1"));
        return *this;
    }

private:
    json_t *object_;
};

// The group's own values that stand in for a peer's empty ones.
struct GroupDefaults {
    std::string address_v4, address_v6, private_key, dns;
};

GroupDefaults read_group_defaults(Store &store, const std::string &group)
{
    GroupDefaults defaults;
    defaults.address_v4 = store.get(layout::option_path(group, "address_v4"), 32);
    defaults.address_v6 = store.get(layout::option_path(group, "address_v6"), 128);
    defaults.private_key = store.get(layout::option_path(group, "private_key"), 64);
    defaults.dns = store.get(layout::option_path(group, "dns"), 256);
    return defaults;
}

const std::string &own_or(const std::string &own, const std::string &fallback)
{
    return own.empty() ? fallback : own;
}

json_t *group_peer_object(const PeerOptions &peer, const GroupDefaults &group)
{
    Answer answer;
    answer.number("peer_id", peer.number)
        .text("name", peer.name)
        .text("address_v4", own_or(peer.address_v4, group.address_v4))
        .number_if_set("listen_port", peer.listen_port)
        .text("private_key", own_or(peer.private_key, group.private_key))
        .text("dns", own_or(peer.dns, group.dns))
        .text("end_point", peer.end_point)
        .text("public_key", peer.public_key)
        .text("allowed_ips", peer.allowed_ips)
        .number("persistent_keepalive", peer.persistent_keepalive)
        .text_if_set("location", peer.location)
        .number_if_set("mtu", peer.mtu)
        .text("address_v6", own_or(peer.address_v6, group.address_v6))
        .switch_if_set("ipv6_enable", peer.ipv6_enable)
        .text("preshared_key", peer.preshared_key)
        .switch_if_set("presharedkey_enable", peer.presharedkey_enable);
    return answer.release();
}

json_t *listed_peer_object(const PeerOptions &peer)
{
    Answer answer;
    answer.number("peer_id", peer.number)
        .text("name", peer.name)
        .text("address_v4", peer.address_v4)
        .number("listen_port", peer.listen_port)
        .text("private_key", peer.private_key)
        .text("dns", peer.dns)
        .text("end_point", peer.end_point)
        .text("public_key", peer.public_key)
        .text("allowed_ips", peer.allowed_ips)
        .number("persistent_keepalive", peer.persistent_keepalive)
        .number("mtu", peer.mtu)
        .text_if_set("location", peer.location)
        .switch_if_set("ipv6_enable", peer.ipv6_enable);
    if (peer.ipv6_enable == "1")
        answer.text("address_v6", peer.address_v6);
    answer.switch_if_set("presharedkey_enable", peer.presharedkey_enable);
    if (peer.presharedkey_enable == "1")
        answer.text("preshared_key", peer.preshared_key);
    return answer.release();
}

int get_config_list_body(json_t *params, json_t *result)
{
    if (!has_param(params, "group_id"))
        return err::missing_param;
    const int group_number = int_param(params, "group_id");
    qx_log_level(6);
    Store store;
    const std::string group = layout::group_section(group_number);
    const int auth_type = read_number(store.get(layout::option_path(group, "auth_type"), 8));
    json_object_set_new(result, "auth_type", json_integer(auth_type));
    if (auth_type == 2) {
        const std::string public_key = store.get(layout::option_path(group, "public_key"), 64);
        if (!public_key.empty())
            set_answer_text(result, "public_key", public_key);
    }
    // One pass over the peers; the group's values are read once for all.
    const GroupDefaults defaults = read_group_defaults(store, group);
    json_t *peers = json_array();
    const int count = store.count(layout::peers_path);
    for (int index = 0; index < count; ++index) {
        if (read_number(store.get_idx(layout::peers_path, index, "group_id", 8)) != group_number)
            continue;
        json_array_append_new(peers, group_peer_object(read_peer_options(store, index, 4096),
                                                       defaults));
    }
    json_object_set_new(result, "peers", peers);
    return err::none;
}

// Owns the peer arrays of get_all_config_list until each is handed to its
// group object.
class PeersByGroup {
public:
    ~PeersByGroup()
    {
        for (auto &entry : arrays_)
            json_decref(entry.second);
    }
    void expect(const std::string &group_number)
    {
        if (!arrays_.count(group_number))
            arrays_[group_number] = json_array();
    }
    json_t *find(const std::string &group_number) const
    {
        auto found = arrays_.find(group_number);
        return found == arrays_.end() ? nullptr : found->second;
    }

private:
    std::unordered_map<std::string, json_t *> arrays_;
};

json_t *group_object(Store &store, int index, const std::string &number_text)
{
    const auto read = [&](const char *option, std::size_t width) {
        return store.get_idx(layout::groups_path, index, option, width);
    };
    const std::string auth_text = read("auth_type", 8);
    const int auth_type = read_number(auth_text);
    Answer answer;
    answer.number("group_id", number_text).text("group_name", read("group_name", 128));
    answer.number("auth_type", auth_type);
    if (auth_type == 1 || auth_type == 2)
        answer.text("username", read("username", 512));
    if (auth_type == 1)
        answer.text("password", read("password", 512));
    return answer.release();
}

int get_all_config_list_body(json_t *result)
{
    Store store;
    qx_log_level(6);
    // Groups first, so that one pass over the peers files each peer under
    // the group-number text it names: O(groups + peers) store reads.
    const int group_count = store.count(layout::groups_path);
    std::vector<std::string> number_texts;
    PeersByGroup peers_by_group;
    for (int index = 0; index < group_count; ++index) {
        number_texts.push_back(layout::section_number_text(
            store.section_name(layout::groups_path, index), layout::group_prefix));
        peers_by_group.expect(number_texts.back());
    }
    const int peer_count = store.count(layout::peers_path);
    for (int index = 0; index < peer_count; ++index) {
        json_t *peers = peers_by_group.find(store.get_idx(layout::peers_path, index, "group_id", 8));
        if (peers)
            json_array_append_new(peers, listed_peer_object(read_peer_options(store, index, 256)));
    }
    json_t *config_list = json_array();
    for (int index = 0; index < group_count; ++index) {
        json_t *group = group_object(store, index, number_texts[index]);
        // Groups sharing a number text (names not made by the module) share
        // its peers: each holds its own reference.
        json_object_set(group, "peers", peers_by_group.find(number_texts[index]));
        json_array_append_new(config_list, group);
    }
    json_object_set_new(result, "config_list", config_list);
    return err::none;
}

} // namespace
} // namespace wg

extern "C" int get_config_list(json_t *params, json_t *result)
{
    return wg::run_method(result, [&] { return wg::get_config_list_body(params, result); });
}

extern "C" int get_all_config_list(json_t *, json_t *result)
{
    return wg::run_method(result, [&] { return wg::get_all_config_list_body(result); });
}
