// route_rules.cpp - add_route makes a route rule for a peer, set_route
// edits one; while the tunnel is enabled the live routes follow.
#include <unistd.h>

#include "frame/method.h"
#include "frame/numbers.h"
#include "frame/params.h"
#include "frame/store.h"
#include "qx_utils.h"
#include "routes/live_routes.h"
#include "routes/rule_values.h"
#include "package/identifiers.h"
#include "package/layout.h"
#include "wg_client.h"

namespace wg::routes {
namespace {

// The optional values of a call, read and checked before the store opens.
struct RuleValues {
    std::optional<DestParts> dest;
    std::optional<std::string> gateway, metric, mtu, scope;
};

// Values that would read back cut, or a metric outside every 32-bit range,
// are refused: a cut value is a different route.
int read_rule_values(json_t *params, std::optional<std::string> dest_text, RuleValues &values)
{
    if (dest_text) {
        values.dest = split_dest(*dest_text);
        if (values.dest && !dest_fits(*values.dest))
            return err::bad_value;
    }
    values.gateway = text_param(params, "gateway");
    values.scope = text_param(params, "scope");
    if (has_param(params, "metric")) {
        values.metric = metric_text(params);
        if (!values.metric)
            return err::bad_value;
    }
    if (has_param(params, "mtu")) {
        const int mtu = int_param(params, "mtu");
        if (!number_fits(mtu))
            return err::bad_value;
        values.mtu = std::to_string(mtu);
    }
    return err::none;
}

// Writes the rule's values; with clear_missing a value the call leaves out
// is removed from the rule (an edit states the whole rule).
void write_rule_values(Store &store, const std::string &section, const RuleValues &values,
                       bool clear_missing)
{
    auto put = [&](const char *option, const std::optional<std::string> &value) {
        if (value)
            store.set(layout::option_path(section, option), *value);
        else if (clear_missing)
            store.remove(layout::option_path(section, option));
    };
    if (values.dest) {
        store.set(layout::option_path(section, "dest"), values.dest->address);
        store.set(layout::option_path(section, "mask"), values.dest->prefix);
    }
    put("gateway", values.gateway);
    put("metric", values.metric);
    put("mtu", values.mtu);
    const char *default_scope = values.gateway ? "global" : "link";
    store.set(layout::option_path(section, "scope"), values.scope.value_or(default_scope));
}

int add_route_body(json_t *params)
{
    if (!has_all(params, {"group_id", "peer_id", "route_flag", "dest"}))
        return err::missing_param;
    if (is_rce_risk(params))
        return err::unsafe_text;
    std::optional<std::string> dest = text_param(params, "dest");
    if (!dest)
        return err::missing_param;
    RuleValues values;
    if (int checked = read_rule_values(params, dest, values); checked != err::none)
        return checked;

    Store store;
    const int number = draw_number(store, rule_draw());
    if (number < 0)
        return err::save_failed;
    const std::string section = layout::rule_section(number);
    store.add(layout::section_path(section), layout::rules_type);
    store.set(layout::option_path(section, "peer_id"),
              std::to_string(int_param(params, "peer_id")));
    store.set(layout::option_path(section, "route_flag"),
              std::to_string(int_param(params, "route_flag")));
    write_rule_values(store, section, values, false);
    if (!store.commit(layout::package))
        return err::save_failed;
    const LiveTunnel tunnel = read_live_tunnel(store);
    store.release();
    if (tunnel.enabled)
        start_command(route_update_line(tunnel.proxy_mode));
    ::sync();
    return err::none;
}

int set_route_body(json_t *params)
{
    if (int checked = check_rule_call(params); checked != err::none)
        return checked;
    RuleValues values;
    if (int checked = read_rule_values(params, text_param(params, "dest"), values);
        checked != err::none)
        return checked;

    const int peer = int_param(params, "peer_id");
    const int route_flag = int_param(params, "route_flag");
    Store store;
    const std::string section = layout::rule_section(int_param(params, "rule_id"));
    const LiveTunnel tunnel = read_live_tunnel(store);
    // The live route goes by what the rule held before the edit.
    const std::string delete_line =
        route_delete_line(route_flag, store.get(layout::option_path(section, "dest"), address_width),
                          store.get(layout::option_path(section, "mask"), short_width));
    // Only the caller's own rule of the caller's family is edited; another
    // one stays as it is and the call still succeeds.
    const bool own_rule =
        read_number(store.get(layout::option_path(section, "peer_id"), short_width)) == peer &&
        read_number(store.get(layout::option_path(section, "route_flag"), short_width)) ==
            route_flag;
    if (own_rule)
        write_rule_values(store, section, values, true);
    if (!store.commit(layout::package))
        return err::save_failed;
    store.release();
    // One line, so the old route is gone before the script sets the new one.
    if (tunnel.enabled)
        start_command(delete_line + "; " + route_update_line(tunnel.proxy_mode));
    ::sync();
    return err::none;
}

} // namespace
} // namespace wg::routes

extern "C" int add_route(json_t *params, json_t *result)
{
    return wg::run_method(result, [&] { return wg::routes::add_route_body(params); });
}

extern "C" int set_route(json_t *params, json_t *result)
{
    return wg::run_method(result, [&] { return wg::routes::set_route_body(params); });
}
