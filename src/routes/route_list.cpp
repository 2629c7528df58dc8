// route_list.cpp - get_route_list answers a peer's route rules by family,
// remove_route takes one rule away with its live route.
#include <unistd.h>

#include "frame/method.h"
#include "frame/numbers.h"
#include "frame/params.h"
#include "frame/store.h"
#include "routes/live_routes.h"
#include "routes/rule_values.h"
#include "package/layout.h"
#include "wg_client.h"

namespace wg::routes {
namespace {

// One listed rule, from the section at index.
json_t *rule_object(Store &store, int index)
{
    // Options are read by position, so the store must not gain or lose rule sections while one
    // rule is being put together.
    auto read = [&](const char *option, std::size_t width) {
        return store.get_idx(layout::rules_path, index, option, width);
    };
    const std::string name = store.section_name(layout::rules_path, index);
    const std::string metric = read("metric", metric_width);
    const std::string mtu = read("mtu", short_width);
    json_t *rule = json_object();
    json_object_set_new(rule, "rule_id",
                        json_integer(layout::section_number(name, layout::rule_prefix)));
    json_object_set_new(rule, "dest",
                        json_string((read("dest", address_width) + "/" +
                                     read("mask", short_width)).c_str()));
    json_object_set_new(rule, "gateway", json_string(read("gateway", address_width).c_str()));
    json_object_set_new(rule, "scope", json_string(read("scope", short_width).c_str()));
    // An unset metric or mtu is left out, so the reader can tell it from a stored 0.
    if (!metric.empty())
        json_object_set_new(rule, "metric", json_integer(read_metric(metric)));
    if (!mtu.empty())
        json_object_set_new(rule, "mtu", json_integer(read_number(mtu)));
    // The caller owns this new reference; json_array_append_new takes it over.
    return rule;
}

int get_route_list_body(json_t *params, json_t *result)
{
    // Checked before the arrays are made, so this early return has nothing to free. Rules are then
    // picked by peer_id alone.
    if (!has_all(params, {"group_id", "peer_id"}))
        return err::missing_param;
    const int peer = int_param(params, "peer_id");

    json_t *ipv4_rules = json_array();
    json_t *ipv6_rules = json_array();
    Store store;
    const int rules = store.count(layout::rules_path);
    for (int index = 0; index < rules; ++index) {
        if (read_number(store.get_idx(layout::rules_path, index, "peer_id", short_width)) != peer)
            continue;
        const int family =
            read_number(store.get_idx(layout::rules_path, index, "route_flag", short_width));
        // A rule whose route_flag is neither family appears in neither list.
        if (family == family_ipv4)
            json_array_append_new(ipv4_rules, rule_object(store, index));
        else if (family == family_ipv6)
            json_array_append_new(ipv6_rules, rule_object(store, index));
    }
    // Both keys are set even when no rule matched, so a peer without rules gets two empty arrays.
    // The result takes over the references.
    json_object_set_new(result, "ipv4_route_rules", ipv4_rules);
    json_object_set_new(result, "ipv6_route_rules", ipv6_rules);
    return err::none;
}

int remove_route_body(json_t *params)
{
    // A refused call returns here, before the store is opened.
    if (int checked = check_rule_call(params); checked != err::none)
        return checked;

    Store store;
    // The section name is built from the number in rule_id, not from text the caller sent.
    const std::string section = layout::rule_section(int_param(params, "rule_id"));
    // Only the caller's own rule is removed, and with it its live route; a
    // rule of another peer keeps both, and the call still succeeds.
    const bool own_rule =
        store.get(layout::section_path(section), 32) == layout::rules_type &&
        read_number(store.get(layout::option_path(section, "peer_id"), short_width)) ==
            int_param(params, "peer_id");
    if (!own_rule)
        return err::none;
    const LiveTunnel tunnel = read_live_tunnel(store);
    // Built before the removal because it needs the rule's dest and mask, which can no longer be
    // read once the section is gone.
    const std::string delete_line = route_delete_line(
        int_param(params, "route_flag"),
        store.get(layout::option_path(section, "dest"), address_width),
        store.get(layout::option_path(section, "mask"), short_width));
    // The removal has to be committed to last; if the commit fails, the return below comes before
    // the live route is touched.
    store.remove(layout::section_path(section));
    if (!store.commit(layout::package))
        return err::save_failed;
    // From here on only tunnel and delete_line are used, and both hold their own strings.
    store.release();
    // After the commit: a rule that could not be removed keeps its route.
    if (tunnel.enabled)
        start_command(delete_line);
    ::sync();
    // Success speaks for the committed rule only: the route deletion was merely started, or
    // skipped when the tunnel is not enabled.
    return err::none;
}

} // namespace
} // namespace wg::routes

extern "C" int get_route_list(json_t *params, json_t *result)
{
    return wg::run_method(result, [&] { return wg::routes::get_route_list_body(params, result); });
}

extern "C" int remove_route(json_t *params, json_t *result)
{
    // The body has no data to answer, so result goes to run_method alone.
    return wg::run_method(result, [&] { return wg::routes::remove_route_body(params); });
}
