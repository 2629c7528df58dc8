// routes.cpp - the route rules of a peer: add_route makes one, set_route
// edits one, get_route_list answers them by family, remove_route takes one
// away; while the tunnel is enabled the live routes follow.
#include "routes/routes.h"

#include <unistd.h>

#include "frame/mtu.h"
#include "frame/numbers.h"
#include "frame/store.h"
#include "package/identifiers.h"
#include "package/layout.h"
#include "package/packages.h"
#include "routes/live_routes.h"
#include "routes/route_record.h"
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

// The optional values. Values that would read back cut, a metric outside
// every 32-bit range and an MTU the kernel cannot set are refused: a cut
// value is a different route. An MTU of another type reads as 0, as every
// integer param does.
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
        const long long mtu = params.wide_integer("mtu").value_or(0);
        if (!mtu_acceptable(mtu))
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

Error add_rule(const RuleRequest &request)
{
    Store store{packages::wireguard, packages::network, packages::vpnpolicy};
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
    Store store{packages::wireguard, packages::network, packages::vpnpolicy};
    const std::string section = layout::rule_section(request.rule);
    const LiveTunnel tunnel = read_live_tunnel(store);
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
    // The script replaces the rule's route, or removes the old one by its
    // record when the rule now names another route; a deletion by
    // destination here could take another rule's route of that destination.
    if (tunnel.enabled)
        start_command(route_update_line(tunnel.proxy_mode));
    ::sync();
    return Error::none;
}

// How a listed rule stands in the running system: "active" or "refused"
// (with the script's reason) as the route-update script last recorded it
// for this peer, "inactive" when the tunnel is not running on the peer or
// the script has no outcome for the rule.
struct RuleStates {
    std::optional<RouteRecord> record;

    void answer(AnswerObject &rule, std::string_view section) const
    {
        const RuleOutcome *outcome = record ? record->outcome_of(section) : nullptr;
        if (!outcome) {
            rule.text("state", "inactive");
        } else if (outcome->state == RuleState::active) {
            rule.text("state", "active");
        } else {
            rule.text("state", "refused").text("reason", outcome->reason);
        }
    }
};

RuleStates read_rule_states(Store &store, int peer)
{
    RuleStates states;
    const LiveTunnel tunnel = read_live_tunnel(store);
    if (!tunnel.enabled || tunnel.peer != layout::peer_section(peer))
        return states;
    states.record = read_route_record();
    // A record of a run for another peer says nothing of this one's rules.
    if (states.record && states.record->peer != peer)
        states.record.reset();
    return states;
}

// One listed rule, from the section at index.
AnswerObject rule_object(Store &store, int index, const RuleStates &states)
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
    states.answer(rule, name);
    return rule;
}

void list_rules(int peer, Answer &answer)
{
    AnswerList ipv4_rules, ipv6_rules;
    Store store{packages::wireguard, packages::network, packages::vpnpolicy};
    const RuleStates states = read_rule_states(store, peer);
    const int rules = store.count(layout::rules_path);
    for (int index = 0; index < rules; ++index) {
        const auto read = [&](const char *option) {
            return read_number(store.get_idx(layout::rules_path, index, option, width::number));
        };
        if (read("peer_id") != peer)
            continue;
        const int family = read("route_flag");
        if (family == family_ipv4)
            ipv4_rules.add(rule_object(store, index, states));
        else if (family == family_ipv6)
            ipv6_rules.add(rule_object(store, index, states));
    }
    answer.list("ipv4_route_rules", std::move(ipv4_rules))
        .list("ipv6_route_rules", std::move(ipv6_rules));
}

Error remove_rule(const RuleRequest &request)
{
    Store store{packages::wireguard, packages::network, packages::vpnpolicy};
    const std::string section = layout::rule_section(request.rule);
    // Only the caller's own rule is removed, and with it its live routes; a
    // rule of another peer keeps both, and the call still succeeds.
    const bool own_rule =
        store.get(layout::section_path(section), width::short_text) == layout::rules_type &&
        read_number(store.get(rule_option(section, "peer_id"), width::number)) == request.peer;
    if (!own_rule)
        return Error::none;
    const LiveTunnel tunnel = read_live_tunnel(store);
    store.remove(layout::section_path(section));
    if (!store.commit(layout::package))
        return Error::save_failed;
    store.release();
    // After the commit: a rule that could not be removed keeps its routes,
    // and a script run that starts from now on no longer sees the rule.
    if (tunnel.enabled)
        delete_recorded_routes(section);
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
