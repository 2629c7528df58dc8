// groups.cpp - the group methods: add_group, set_group, remove_group and
// get_group_list, which also makes the provider and app groups.
#include "groups/groups.h"

#include <strings.h>
#include <unordered_map>

#include "common/root_path.h"
#include "frame/fs.h"
#include "frame/numbers.h"
#include "frame/store.h"
#include "frame/text_checks.h"
#include "package/batch.h"
#include "package/identifiers.h"
#include "package/layout.h"
#include "package/packages.h"
#include "package/peer_removal.h"
#include "package/route_rules.h"
#include "package/tunnel_section.h"
#include "qx_utils.h"

namespace wg::groups {
namespace {

constexpr std::size_t max_group_name = 64;

struct NamedGroup {
    int group = 0;
    std::string name;
};

// A group name must read back whole: no control character (a line end
// would break the batch line and the package with it), at most 64 bytes
// where the length is checked.
Error read_group_name(const Params &params, bool check_length, std::string &name)
{
    std::optional<std::string> text = params.text("group_name");
    if (!text)
        return Error::missing_param;
    if (holds_control_character(*text) || (check_length && text->size() > max_group_name))
        return Error::bad_value;
    name = std::move(*text);
    return Error::none;
}

Error add_user_group(const std::string &name)
{
    Store store{packages::wireguard};
    const std::optional<int> number = draw_number(store, group_draw());
    store.release();
    if (!number)
        return Error::save_failed;

    BatchSection section(layout::groups_type, layout::group_section(*number), true);
    section.option("group_name", name).option("group_type", "2").option("auth_type", "0");
    BatchFile batch;
    if (!batch.create(layout::batch_file) || !batch.add(section) ||
        !batch.append_to(layout::package))
        return Error::save_failed;
    return Error::none;
}

Error rename_group(const NamedGroup &request)
{
    Store store{packages::wireguard};
    // No check that the group exists: setting on a missing section stores
    // nothing, and the call still answers success.
    store.set(layout::option_path(layout::group_section(request.group), "group_name"), request.name);
    return save_and_sync(store, layout::package) ? Error::none : Error::save_failed;
}

Error remove_user_group(int group_number)
{
    qx_log_level(6);
    Store store{packages::wireguard, packages::network};
    const std::string group = layout::group_section(group_number);
    if (read_number(store.get(layout::option_path(group, "group_type"), width::number)) != 2)
        return Error::bad_value;
    const Error guarded = tunnel_section::guard_configured_peer(
        store, tunnel_section::StoppedWhen::disabled_not_0, [&](const tunnel_section::Stand &tunnel) {
            return read_number(store.get(layout::option_path(tunnel.peer, "group_id"),
                                         width::number)) == group_number;
        });
    if (guarded != Error::none)
        return guarded;

    store.remove(layout::section_path(group));
    remove_rules_of_peers(store, remove_peers_of_group(store, group_number));
    return save_and_sync(store, layout::package) ? Error::none : Error::save_failed;
}

// The upload directory is emptied and made anew for the next import. It is
// used only when it then is a real directory of ours: whatever else stands
// there (a link, someone else's directory) is removed or left unused.
void reset_upload_directory()
{
    const std::string upload = common::root_path(layout::upload_dir);
    remove_tree(upload);
    make_private_directory(upload);
}

// Makes the group of every `providers` section that has none yet.
bool create_provider_groups(Store &store)
{
    const int providers = store.count(layout::providers_path);
    for (int index = 0; index < providers; ++index) {
        const auto read = [&](const char *option) {
            return store.get_idx(layout::providers_path, index, option, width::number);
        };
        const std::string provider = store.section_name(layout::providers_path, index);
        const std::string group_id = read("group_id");
        const std::string auth_type = read("auth_type");
        const std::string procedure = read("procedure");
        if (!group_id.empty() || provider.empty())
            continue;
        const std::optional<int> number = draw_number(store, group_draw());
        if (!number)
            return false;
        const std::string group = layout::group_section(*number);
        store.add(layout::section_path(group), layout::groups_type);
        store.set_idx(layout::providers_path, index, "group_id", std::to_string(*number));
        const bool is_app = strcasecmp(provider.c_str(), "FromApp") == 0;
        store.set(layout::option_path(group, "group_name"), provider);
        store.set(layout::option_path(group, "group_type"), is_app ? "3" : "1");
        store.set(layout::option_path(group, "auth_type"), auth_type);
        store.set(layout::option_path(group, "procedure"), procedure);
        if (!store.commit(layout::package))
            return false;
    }
    return true;
}

// Peers per group-number text, in one pass over the peers.
std::unordered_map<std::string, int> count_peers_by_group(Store &store)
{
    std::unordered_map<std::string, int> counts;
    const int peers = store.count(layout::peers_path);
    for (int index = 0; index < peers; ++index)
        ++counts[store.get_idx(layout::peers_path, index, "group_id", width::number)];
    return counts;
}

AnswerList list_groups(Store &store)
{
    AnswerList groups;
    const std::unordered_map<std::string, int> peer_counts = count_peers_by_group(store);
    const int sections = store.count(layout::groups_path);
    for (int index = 0; index < sections; ++index) {
        const auto read = [&](const char *option, Width width) {
            return store.get_idx(layout::groups_path, index, option, width);
        };
        const std::string number_text = layout::section_number_text(
            store.section_name(layout::groups_path, index), layout::group_prefix);
        const int auth_type = read_number(read("auth_type", width::number));
        AnswerObject group;
        group.stored_number("group_id", number_text)
            .text("group_name", read("group_name", width::text))
            .stored_number("group_type", read("group_type", width::number))
            .number("auth_type", auth_type);
        if (auth_type == 1 || auth_type == 2)
            group.text("username", read("username", width::long_text));
        if (auth_type == 1)
            group.text("password", read("password", width::long_text));
        group.text_if_set("public_key", read("public_key", width::text))
            .stored_number_if_set("procedure", read("procedure", width::number));
        const auto counted = peer_counts.find(number_text);
        group.number("peer_count", counted == peer_counts.end() ? 0 : counted->second);
        groups.add(std::move(group));
    }
    return groups;
}

} // namespace

Error add_group(const Params &params, Answer &)
{
    if (!params.has("group_name"))
        return Error::missing_param;
    std::string name;
    if (const Error error = read_group_name(params, true, name); error != Error::none)
        return error;
    return add_user_group(name);
}

Error set_group(const Params &params, Answer &)
{
    if (!params.has_all({"group_id", "group_name"}))
        return Error::missing_param;
    NamedGroup request;
    request.group = params.integer("group_id");
    if (const Error error = read_group_name(params, false, request.name); error != Error::none)
        return error;
    return rename_group(request);
}

Error remove_group(const Params &params, Answer &)
{
    if (!params.has("group_id"))
        return Error::missing_param;
    return remove_user_group(params.integer("group_id"));
}

Error get_group_list(const Params &, Answer &answer)
{
    Store store{packages::wireguard};
    qx_log_level(6);
    reset_upload_directory();
    // A failed commit here still lists what the package holds: the groups
    // made are then shown in memory only and made again next time.
    const bool saved = create_provider_groups(store);
    answer.list("groups", list_groups(store));
    return saved ? Error::none : Error::save_failed;
}

} // namespace wg::groups
