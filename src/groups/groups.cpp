// groups.cpp - the group methods: add_group, set_group, remove_group and
// get_group_list, which also makes the provider and app groups.
#include <strings.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

#include "frame/fs.h"
#include "frame/method.h"
#include "frame/numbers.h"
#include "frame/params.h"
#include "common/root_path.h"
#include "frame/store.h"
#include "frame/text_checks.h"
#include "qx_utils.h"
#include "package/batch.h"
#include "package/identifiers.h"
#include "package/layout.h"
#include "package/peer_removal.h"
#include "package/tunnel_section.h"
#include "wg_client.h"

namespace wg {
namespace {

constexpr std::size_t max_group_name = 64;

// A group name must read back whole: no control character (a line end
// would break the batch line and the package with it), at most 64 bytes.
bool is_storable_group_name(const std::string &name, bool check_length)
{
    return !holds_control_character(name) && (!check_length || name.size() <= max_group_name);
}

int add_group_body(json_t *params)
{
    if (!has_param(params, "group_name"))
        return err::missing_param;
    std::optional<std::string> name = text_param(params, "group_name");
    if (!name)
        return err::missing_param;
    if (!is_storable_group_name(*name, true))
        return err::bad_value;

    Store store;
    const int number = draw_number(store, group_draw());
    store.release();
    if (number < 0)
        return err::save_failed;

    BatchSection section(layout::groups_type, layout::group_section(number), true);
    section.option("group_name", *name).option("group_type", "2").option("auth_type", "0");
    BatchFile batch;
    if (!batch.create(layout::batch_file) || !batch.add(section) ||
        !batch.append_to(layout::package_file))
        return err::save_failed;
    return err::none;
}

int set_group_body(json_t *params)
{
    if (!has_all(params, {"group_id", "group_name"}))
        return err::missing_param;
    std::optional<std::string> name = text_param(params, "group_name");
    if (!name)
        return err::missing_param;
    if (!is_storable_group_name(*name, false))
        return err::bad_value;

    Store store;
    const std::string group = layout::group_section(int_param(params, "group_id"));
    // No check that the group exists: setting on a missing section stores
    // nothing, and the call still answers success.
    store.set(layout::option_path(group, "group_name"), *name);
    return save_and_sync(store, layout::package);
}

int remove_group_body(json_t *params)
{
    if (!has_param(params, "group_id"))
        return err::missing_param;
    const int group_number = int_param(params, "group_id");
    qx_log_level(6);
    Store store;
    const std::string group = layout::group_section(group_number);
    if (read_number(store.get(layout::option_path(group, "group_type"), 8)) != 2)
        return err::bad_value;

    TunnelInterface tunnel = read_tunnel_interface(store);
    if (tunnel.present &&
        read_number(store.get(layout::option_path(tunnel.peer, "group_id"), 8)) == group_number) {
        if (tunnel.disabled == "0")
            return err::peer_in_use;
        store.remove("network.wgclient");
        if (!store.commit("network"))
            return err::save_failed;
    }

    store.remove(layout::section_path(group));
    remove_rules_of_peers(store, remove_peers_of_group(store, group_number));
    return save_and_sync(store, layout::package);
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
        const std::string provider = store.section_name(layout::providers_path, index);
        const std::string group_id = store.get_idx(layout::providers_path, index, "group_id", 8);
        const std::string auth_type = store.get_idx(layout::providers_path, index, "auth_type", 8);
        const std::string procedure = store.get_idx(layout::providers_path, index, "procedure", 8);
        if (!group_id.empty() || provider.empty())
            continue;
        const int number = draw_number(store, group_draw());
        if (number < 0)
            return false;
        const std::string group = layout::group_section(number);
        store.add(layout::section_path(group), layout::groups_type);
        store.set_idx(layout::providers_path, index, "group_id", std::to_string(number));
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
        ++counts[store.get_idx(layout::peers_path, index, "group_id", 8)];
    return counts;
}

void set_text(json_t *object, const char *key, const std::string &value)
{
    json_object_set_new(object, key, json_stringn(value.data(), value.size()));
}

json_t *list_groups(Store &store)
{
    json_t *groups = json_array();
    const std::unordered_map<std::string, int> peer_counts = count_peers_by_group(store);
    const int sections = store.count(layout::groups_path);
    for (int index = 0; index < sections; ++index) {
        const std::string name = store.section_name(layout::groups_path, index);
        const std::string number_text = layout::section_number_text(name, layout::group_prefix);
        const int auth_type = read_number(store.get_idx(layout::groups_path, index, "auth_type", 8));
        json_t *group = json_object();
        json_object_set_new(group, "group_id", json_integer(read_number(number_text)));
        set_text(group, "group_name", store.get_idx(layout::groups_path, index, "group_name", 128));
        json_object_set_new(group, "group_type",
                            json_integer(read_number(store.get_idx(layout::groups_path, index,
                                                                   "group_type", 8))));
        json_object_set_new(group, "auth_type", json_integer(auth_type));
        if (auth_type == 1 || auth_type == 2)
            set_text(group, "username", store.get_idx(layout::groups_path, index, "username", 512));
        if (auth_type == 1)
            set_text(group, "password", store.get_idx(layout::groups_path, index, "password", 512));
        const std::string public_key = store.get_idx(layout::groups_path, index, "public_key", 128);
        if (!public_key.empty())
            set_text(group, "public_key", public_key);
        const std::string procedure = store.get_idx(layout::groups_path, index, "procedure", 8);
        if (!procedure.empty())
            json_object_set_new(group, "procedure", json_integer(read_number(procedure)));
        auto counted = peer_counts.find(number_text);
        json_object_set_new(group, "peer_count",
                            json_integer(counted == peer_counts.end() ? 0 : counted->second));
        json_array_append_new(groups, group);
    }
    return groups;
}

int get_group_list_body(json_t *result)
{
    Store store;
    qx_log_level(6);
    reset_upload_directory();
    // A failed commit here still lists what the package holds: the groups
    // made are then shown in memory only and made again next time.
    const bool saved = create_provider_groups(store);
    json_object_set_new(result, "groups", list_groups(store));
    return saved ? err::none : err::save_failed;
}

} // namespace
} // namespace wg

extern "C" int add_group(json_t *params, json_t *result)
{
    return wg::run_method(result, [&] { return wg::add_group_body(params); });
}

extern "C" int set_group(json_t *params, json_t *result)
{
    return wg::run_method(result, [&] { return wg::set_group_body(params); });
}

extern "C" int remove_group(json_t *params, json_t *result)
{
    return wg::run_method(result, [&] { return wg::remove_group_body(params); });
}

extern "C" int get_group_list(json_t *, json_t *result)
{
    return wg::run_method(result, [&] { return wg::get_group_list_body(result); });
}
