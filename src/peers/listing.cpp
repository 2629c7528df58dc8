// listing.cpp - get_config_list (the peers of one group, with the group's
// values standing in) and get_all_config_list (every group with its peers).
#include <string>
#include <unordered_map>
#include <vector>

#include "frame/numbers.h"
#include "frame/store.h"
#include "package/layout.h"
#include "package/packages.h"
#include "peers/peers.h"
#include "qx_utils.h"

namespace wg::peers {
namespace {

// A peer's listed options as stored, each cut to its reader's width.
struct PeerOptions {
    int number = 0;
    std::string name, address_v4, address_v6, listen_port, private_key, dns, end_point,
        public_key, allowed_ips, persistent_keepalive, preshared_key, mtu, ipv6_enable,
        presharedkey_enable, location;
};

// Each listed option with the width both lists read it with; allowed_ips
// whole, as an imported list of networks is up to 4095 bytes.
struct ListedOption {
    std::string PeerOptions::*field;
    const char *option;
    Width width;
};

constexpr ListedOption listed_options[] = {
    {&PeerOptions::name, "name", width::text},
    {&PeerOptions::address_v4, "address_v4", width::short_text},
    {&PeerOptions::address_v6, "address_v6", width::text},
    {&PeerOptions::listen_port, "listen_port", width::number},
    {&PeerOptions::private_key, "private_key", width::key},
    {&PeerOptions::dns, "dns", width::list},
    {&PeerOptions::end_point, "end_point", width::key},
    {&PeerOptions::public_key, "public_key", width::key},
    {&PeerOptions::allowed_ips, "allowed_ips", width::whole},
    {&PeerOptions::persistent_keepalive, "persistent_keepalive", width::number},
    {&PeerOptions::preshared_key, "preshared_key", width::key},
    {&PeerOptions::mtu, "mtu", width::number},
    {&PeerOptions::ipv6_enable, "ipv6_enable", width::number},
    {&PeerOptions::presharedkey_enable, "presharedkey_enable", width::number},
    {&PeerOptions::location, "location", width::text},
};

PeerOptions read_peer_options(Store &store, int index)
{
    PeerOptions peer;
    peer.number = layout::section_number(store.section_name(layout::peers_path, index),
                                         layout::peer_prefix);
    for (const ListedOption &listed : listed_options)
        peer.*listed.field = store.get_idx(layout::peers_path, index, listed.option, listed.width);
    return peer;
}

// The group's own values that stand in for a peer's empty ones.
struct GroupDefaults {
    std::string address_v4, address_v6, private_key, dns;
};

GroupDefaults read_group_defaults(Store &store, const std::string &group)
{
    GroupDefaults defaults;
    defaults.address_v4 = store.get(layout::option_path(group, "address_v4"), width::short_text);
    defaults.address_v6 = store.get(layout::option_path(group, "address_v6"), width::text);
    defaults.private_key = store.get(layout::option_path(group, "private_key"), width::key);
    defaults.dns = store.get(layout::option_path(group, "dns"), width::list);
    return defaults;
}

const std::string &own_or(const std::string &own, const std::string &fallback)
{
    return own.empty() ? fallback : own;
}

AnswerObject group_peer_object(const PeerOptions &peer, const GroupDefaults &group)
{
    AnswerObject answer;
    answer.number("peer_id", peer.number)
        .text("name", peer.name)
        .text("address_v4", own_or(peer.address_v4, group.address_v4))
        .stored_number_if_set("listen_port", peer.listen_port)
        .text("private_key", own_or(peer.private_key, group.private_key))
        .text("dns", own_or(peer.dns, group.dns))
        .text("end_point", peer.end_point)
        .text("public_key", peer.public_key)
        .text("allowed_ips", peer.allowed_ips)
        .stored_number("persistent_keepalive", peer.persistent_keepalive)
        .text_if_set("location", peer.location)
        .stored_number_if_set("mtu", peer.mtu)
        .text("address_v6", own_or(peer.address_v6, group.address_v6))
        .switch_if_set("ipv6_enable", peer.ipv6_enable)
        .text("preshared_key", peer.preshared_key)
        .switch_if_set("presharedkey_enable", peer.presharedkey_enable);
    return answer;
}

AnswerObject listed_peer_object(const PeerOptions &peer)
{
    AnswerObject answer;
    answer.number("peer_id", peer.number)
        .text("name", peer.name)
        .text("address_v4", peer.address_v4)
        .stored_number("listen_port", peer.listen_port)
        .text("private_key", peer.private_key)
        .text("dns", peer.dns)
        .text("end_point", peer.end_point)
        .text("public_key", peer.public_key)
        .text("allowed_ips", peer.allowed_ips)
        .stored_number("persistent_keepalive", peer.persistent_keepalive)
        .stored_number("mtu", peer.mtu)
        .text_if_set("location", peer.location)
        .switch_if_set("ipv6_enable", peer.ipv6_enable);
    if (peer.ipv6_enable == "1")
        answer.text("address_v6", peer.address_v6);
    answer.switch_if_set("presharedkey_enable", peer.presharedkey_enable);
    if (peer.presharedkey_enable == "1")
        answer.text("preshared_key", peer.preshared_key);
    return answer;
}

void list_group_peers(int group_number, Answer &answer)
{
    qx_log_level(6);
    Store store{packages::wireguard};
    const std::string group = layout::group_section(group_number);
    const int auth_type =
        read_number(store.get(layout::option_path(group, "auth_type"), width::number));
    answer.number("auth_type", auth_type);
    if (auth_type == 2)
        answer.text_if_set("public_key",
                           store.get(layout::option_path(group, "public_key"), width::key));
    // One pass over the peers; the group's values are read once for all.
    const GroupDefaults defaults = read_group_defaults(store, group);
    AnswerList peers;
    const int count = store.count(layout::peers_path);
    for (int index = 0; index < count; ++index) {
        if (read_number(store.get_idx(layout::peers_path, index, "group_id", width::number)) !=
            group_number)
            continue;
        peers.add(group_peer_object(read_peer_options(store, index), defaults));
    }
    answer.list("peers", std::move(peers));
}

// The peer lists of get_all_config_list by group-number text, until each
// is put into its group objects.
class PeersByGroup {
public:
    void expect(const std::string &group_number) { lists_.try_emplace(group_number); }
    AnswerList *find(const std::string &group_number)
    {
        auto found = lists_.find(group_number);
        return found == lists_.end() ? nullptr : &found->second;
    }

private:
    std::unordered_map<std::string, AnswerList> lists_;
};

AnswerObject group_object(Store &store, int index, const std::string &number_text)
{
    const auto read = [&](const char *option, Width width) {
        return store.get_idx(layout::groups_path, index, option, width);
    };
    const int auth_type = read_number(read("auth_type", width::number));
    AnswerObject answer;
    answer.stored_number("group_id", number_text).text("group_name", read("group_name", width::text));
    answer.number("auth_type", auth_type);
    if (auth_type == 1 || auth_type == 2)
        answer.text("username", read("username", width::long_text));
    if (auth_type == 1)
        answer.text("password", read("password", width::long_text));
    return answer;
}

void list_all_peers(Answer &answer)
{
    Store store{packages::wireguard};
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
        AnswerList *peers = peers_by_group.find(
            store.get_idx(layout::peers_path, index, "group_id", width::number));
        if (peers)
            peers->add(listed_peer_object(read_peer_options(store, index)));
    }
    AnswerList config_list;
    for (int index = 0; index < group_count; ++index) {
        AnswerObject group = group_object(store, index, number_texts[index]);
        // Groups sharing a number text (names not made by the module) share
        // its peers: each holds its own reference.
        group.shared_list("peers", *peers_by_group.find(number_texts[index]));
        config_list.add(std::move(group));
    }
    answer.list("config_list", std::move(config_list));
}

} // namespace

Error get_config_list(const Params &params, Answer &answer)
{
    if (!params.has("group_id"))
        return Error::missing_param;
    list_group_peers(params.integer("group_id"), answer);
    return Error::none;
}

Error get_all_config_list(const Params &, Answer &answer)
{
    list_all_peers(answer);
    return Error::none;
}

} // namespace wg::peers
