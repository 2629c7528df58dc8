// routes.cpp - the route rules of a peer: add_route makes one, set_route
// edits one, get_route_list answers them by family, remove_route takes one
// away; while the tunnel is enabled the live routes follow.
#include "routes/routes.h"

#include <unistd.h>

#include "frame/numbers.h"
#include "frame/store.h"
#include "package/identifiers.h"
#include "package/layout.h"
#include "routes/live_routes.h"
#include "routes/rule_values.h"

namespace wg::routes {
namespace {

// A rule as the call names it, and its optional values (those that
// set_route and add_route give), read and checked before the store opens.
struct RuleRequest {
    int peer = 0;
    int route_flag = 0;
    int rule = 0;
    std::optional<DestParts> dest;
    std::optional<std::string> gateway, metric, mtu, scope;
};

// The optional values. Values that would read back cut, or a metric
// outside every 32-bit range, are refused: a cut value is a different route.
Error read_rule_values(const Params &params, const std::optional<std::string> &dest_text,
                       RuleRequest &request)
{
    if (dest_text) {
        request.dest = split_dest(*dest_text);
        if (request.dest && !dest_fits(*request.dest))
            return Error::bad_value;
    }
    request.gateway = params.text("gateway");
    request.scope = params.text("scope");
    if (params.has("metric")) {
        request.metric = metric_text(params.wide_integer("metric"));
        if (!request.metric)
            return Error::bad_value;
    }
    if (params.has("mtu")) {
        const int mtu = params.integer("mtu");
        if (!number_fits(mtu))
            return Error::bad_value;
        request.mtu = std::to_string(mtu);
    }
    return Error::none;
}

void read_rule_numbers(const Params &params, RuleRequest &request)
{
    request.peer = params.integer("peer_id");
    request.route_flag = params.integer("route_flag");
    request.rule = params.integer("rule_id");
}

// The checks of a call that names a rule by number (set_route,
// remove_route): its four numbers present, in this order (11), then no
// risky text anywhere in the params (13).
Error read_named_rule(const Params &params, RuleRequest &request)
{
    if (!params.has_all({"group_id", "peer_id", "route_flag", "rule_id"}))
        return Error::missing_param;
    if (params.risky())
        return Error::unsafe_text;
    read_rule_numbers(params, request);
    return Error::none;
}

std::string rule_option(const std::string &section, const char *option)
{
    return layout::option_path(section, option);
}

// Writes the rule's values; with clear_missing a value the call leaves out
// is removed from the rule (an edit states the whole rule).
void write_rule_values(Store &store, const std::string &section, const RuleRequest &request,
                       bool clear_missing)
{
    auto put = [&](const char *option, const std::optional<std::string> &value) {
        if (value)
            store.set(rule_option(section, option), *value);
        else if (clear_missing)
            store.remove(rule_option(section, option));
    };
    if (request.dest) {
        store.set(rule_option(section, "dest"), request.dest->address);
        store.set(rule_option(section, "mask"), request.dest->prefix);
    }
    put("gateway", request.gateway);
    put("metric", request.metric);
    put("mtu", request.mtu);
    const char *default_scope = request.gateway ? "global" : "link";
    store.set(rule_option(section, "scope"), request.scope.value_or(default_scope));
}

// The live route of the rule as it is stored now.
std::string stored_route_delete_line(Store &store, const std::string &section, int route_flag)
{
    return route_delete_line(route_flag, store.get(rule_option(section, "dest"), width::text),
                             store.get(rule_option(section, "mask"), width::number));
}

Error add_rule(const RuleRequest &request)
{
    Store store;
    const std::optional<int> number = draw_number(store, rule_draw());
    if (!number)
        return Error::save_failed;
    const std::string section = layout::rule_section(*number);
    store.add(layout::section_path(section), layout::rules_type);
    store.set(rule_option(section, "peer_id"), std::to_string(request.peer));
    store.set(rule_option(section, "route_flag"), std::to_string(request.route_flag));
    write_rule_values(store, section, request, false);
    if (!store.commit(layout::package))
        return Error::save_failed;
    const LiveTunnel tunnel = read_live_tunnel(store);
    store.release();
    if (tunnel.enabled)
        start_command(route_update_line(tunnel.proxy_mode));
    ::sync();
    return Error::none;
}

Error edit_rule(const RuleRequest &request)
{
    Store store;
    const std::string section = layout::rule_section(request.rule);
    const LiveTunnel tunnel = read_live_tunnel(store);
    // The live route goes by what the rule held before the edit.
    const std::string delete_line = stored_route_delete_line(store, section, request.route_flag);
    // Only the caller's own rule of the caller's family is edited; another
    // one stays as it is and the call still succeeds.
    const auto read = [&](const char *option) {
        return read_number(store.get(rule_option(section, option), width::number));
    };
    const bool own_rule = read("peer_id") == request.peer && read("route_flag") == request.route_flag;
    if (own_rule)
        write_rule_values(store, section, request, true);
    if (!store.commit(layout::package))
        return Error::save_failed;
    store.release();
    // One line, so the old route is gone before the script sets the new one.
    if (tunnel.enabled)
        start_command(delete_line + "; " + route_update_line(tunnel.proxy_mode));
    ::sync();
    return Error::none;
}

// One listed rule, from the section at index.
AnswerObject rule_object(Store &store, int index)
{
    auto read = [&](const char *option, Width width) {
        return store.get_idx(layout::rules_path, index, option, width);
    };
    const std::string name = store.section_name(layout::rules_path, index);
    const std::string metric = read("metric", width::short_text);
    AnswerObject rule;
    rule.number("rule_id", layout::section_number(name, layout::rule_prefix))
        .text("dest", read("dest", width::text) + "/" + read("mask", width::number))
        .text("gateway", read("gateway", width::text))
        .text("scope", read("scope", width::number));
    if (!metric.empty())
        rule.number("metric", read_metric(metric));
    rule.stored_number_if_set("mtu", read("mtu", width::number));
    return rule;
}

void list_rules(int peer, Answer &answer)
{
    AnswerList ipv4_rules, ipv6_rules;
    Store store;
    const int rules = store.count(layout::rules_path);
    for (int index = 0; index < rules; ++index) {
        const auto read = [&](const char *option) {
            return read_number(store.get_idx(layout::rules_path, index, option, width::number));
        };
        if (read("peer_id") != peer)
            continue;
        const int family = read("route_flag");
        if (family == family_ipv4)
            ipv4_rules.add(rule_object(store, index));
        else if (family == family_ipv6)
            ipv6_rules.add(rule_object(store, index));
    }
    answer.list("ipv4_route_rules", std::move(ipv4_rules))
        .list("ipv6_route_rules", std::move(ipv6_rules));
}

Error remove_rule(const RuleRequest &request)
{
    Store store;
    const std::string section = layout::rule_section(request.rule);
    // Only the caller's own rule is removed, and with it its live route; a
    // rule of another peer keeps both, and the call still succeeds.
    const bool own_rule =
        store.get(layout::section_path(section), width::short_text) == layout::rules_type &&
        read_number(store.get(rule_option(section, "peer_id"), width::number)) == request.peer;
    if (!own_rule)
        return Error::none;
    const LiveTunnel tunnel = read_live_tunnel(store);
    const std::string delete_line = stored_route_delete_line(store, section, request.route_flag);
    store.remove(layout::section_path(section));
    if (!store.commit(layout::package))
        return Error::save_failed;
    store.release();
    // After the commit: a rule that could not be removed keeps its route.
    if (tunnel.enabled)
        start_command(delete_line);
    ::sync();
    return Error::none;
}

} // namespace

Error add_route(const Params &params, Answer &)
{
    if (!params.has_all({"group_id", "peer_id", "route_flag", "dest"}))
        return Error::missing_param;
    if (params.risky())
        return Error::unsafe_text;
    const std::optional<std::string> dest = params.text("dest");
    if (!dest)
        return Error::missing_param;
    RuleRequest request;
    read_rule_numbers(params, request);
    const Error error = read_rule_values(params, dest, request);
    return error != Error::none ? error : add_rule(request);
}

Error set_route(const Params &params, Answer &)
{
    RuleRequest request;
    Error error = read_named_rule(params, request);
    if (error == Error::none)
        error = read_rule_values(params, params.text("dest"), request);
    return error != Error::none ? error : edit_rule(request);
}

Error get_route_list(const Params &params, Answer &answer)
{
    if (!params.has_all({"group_id", "peer_id"}))
        return Error::missing_param;
    list_rules(params.integer("peer_id"), answer);
    return Error::none;
}

Error remove_route(const Params &params, Answer &)
{
    RuleRequest request;
    const Error error = read_named_rule(params, request);
    return error != Error::none ? error : remove_rule(request);
}

} // namespace wg::routes
