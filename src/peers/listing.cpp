// listing.cpp - get_config_list (the peers of one group, with the group's
// values standing in) and get_all_config_list (every group with its peers).
#include <algorithm>
#include <array>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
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

// A peer's listed options as stored, each cut to its reader's width: views
// of one block of the peer's own, so that a listing of thousands of peers
// holds them compactly once the store is released. The block moves with
// the peer; the views stay valid.
struct PeerOptions {
    int number = 0;
    std::string_view name, address_v4, address_v6, listen_port, private_key, dns, end_point,
        public_key, allowed_ips, persistent_keepalive, preshared_key, mtu, ipv6_enable,
        presharedkey_enable, location;
    std::unique_ptr<char[]> texts;
};

// Each listed option with the width both lists read it with; allowed_ips
// whole, as an imported list of networks is up to 4095 bytes.
struct ListedOption {
    std::string_view PeerOptions::*field;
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
    std::array<std::string, std::size(listed_options)> values;
    size_t size = 0;
    for (size_t option = 0; option < values.size(); ++option) {
        values[option] = store.get_idx(layout::peers_path, index, listed_options[option].option,
                                       listed_options[option].width);
        size += values[option].size();
    }
    peer.texts = std::make_unique_for_overwrite<char[]>(size);
    char *next = peer.texts.get();
    for (size_t option = 0; option < values.size(); ++option) {
        std::copy(values[option].begin(), values[option].end(), next);
        peer.*listed_options[option].field = std::string_view(next, values[option].size());
        next += values[option].size();
    }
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

std::string_view own_or(std::string_view own, std::string_view fallback)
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

// What get_all_config_list lists of one group, read before the answer is
// built.
struct GroupRow {
    std::string number_text, name, username, password;
    int auth_type = 0;
};

GroupRow read_group_row(Store &store, int index)
{
    const auto read = [&](const char *option, Width width) {
        return store.get_idx(layout::groups_path, index, option, width);
    };
    GroupRow row;
    row.number_text = layout::section_number_text(store.section_name(layout::groups_path, index),
                                                  layout::group_prefix);
    row.name = read("group_name", width::text);
    row.auth_type = read_number(read("auth_type", width::number));
    if (row.auth_type == 1 || row.auth_type == 2)
        row.username = read("username", width::long_text);
    if (row.auth_type == 1)
        row.password = read("password", width::long_text);
    return row;
}

// Every group and, by the group-number text each names, its peers.
struct StoredListing {
    std::vector<GroupRow> groups;
    std::unordered_map<std::string, std::vector<PeerOptions>> peers_by_group;
};

// Groups first, so that one pass over the peers files each peer under the
// group-number text it names: O(groups + peers) store reads. The store is
// released on return, before any answer is built: the loaded package and
// the answer are never held at once.
StoredListing read_listing()
{
    Store store{packages::wireguard};
    StoredListing listing;
    const int group_count = store.count(layout::groups_path);
    for (int index = 0; index < group_count; ++index) {
        listing.groups.push_back(read_group_row(store, index));
        listing.peers_by_group.try_emplace(listing.groups.back().number_text);
    }
    const int peer_count = store.count(layout::peers_path);
    for (int index = 0; index < peer_count; ++index) {
        auto peers = listing.peers_by_group.find(
            store.get_idx(layout::peers_path, index, "group_id", width::number));
        if (peers != listing.peers_by_group.end())
            peers->second.push_back(read_peer_options(store, index));
    }
    return listing;
}

AnswerObject group_object(const GroupRow &row)
{
    AnswerObject answer;
    answer.stored_number("group_id", row.number_text).text("group_name", row.name);
    answer.number("auth_type", row.auth_type);
    if (row.auth_type == 1 || row.auth_type == 2)
        answer.text("username", row.username);
    if (row.auth_type == 1)
        answer.text("password", row.password);
    return answer;
}

void list_all_peers(Answer &answer)
{
    qx_log_level(6);
    StoredListing listing = read_listing();
    // Each group-number text's peers answered once; groups sharing a number
    // text (names not made by the module) share its list, each holding its
    // own reference. A peer's texts go as soon as it is answered.
    std::unordered_map<std::string, AnswerList> lists;
    for (auto &[number_text, peers] : listing.peers_by_group) {
        AnswerList &list = lists[number_text];
        for (PeerOptions &peer : peers) {
            list.add(listed_peer_object(peer));
            peer.texts.reset();
        }
        std::vector<PeerOptions>().swap(peers);
    }
    AnswerList config_list;
    for (const GroupRow &row : listing.groups) {
        AnswerObject group = group_object(row);
        group.shared_list("peers", lists.at(row.number_text));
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
