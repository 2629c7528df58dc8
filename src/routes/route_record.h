// route_record.h - the route-update script's record of the tunnel's live
// routes: the outcome of each rule of the peer it worked for, and every
// route it may have in the kernel for a rule, by the route's exact key.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wg::routes {

// A route as the script made it: "ip -FAMILY route del PREFIX dev wgclient
// table TABLE metric METRIC proto 88 [via GATEWAY]" deletes exactly it.
struct RecordedRoute {
    std::string family;   // "4" or "6"
    std::string table;    // "main" or "8000"
    std::string prefix;   // "address/length", as the kernel keeps it
    std::string metric;   // digits, as the kernel keeps it
    std::string gateway;  // "" for none
};

enum class RuleState { active, refused };

struct RuleOutcome {
    RuleState state = RuleState::active;
    std::string reason;  // why it was refused, one line
};

struct RouteRecord {
    std::optional<int> peer;  // the peer number the run worked for; none for "-"
    std::map<std::string, RuleOutcome, std::less<>> outcomes;  // by rule section
    std::multimap<std::string, RecordedRoute, std::less<>> routes;  // by rule section

    const RuleOutcome *outcome_of(std::string_view rule_section) const;
    std::vector<RecordedRoute> routes_of(std::string_view rule_section) const;
};

// The record in the script's text form:
//   wgclient-routes 1
//   peer N|-
//   rule SECTION active
//   rule SECTION refused REASON
//   route SECTION FAMILY TABLE PREFIX METRIC GATEWAY|-
// nullopt unless the first line is the format's own. Lines of another kind
// are passed over (later versions may add some); a line of a known kind
// whose fields do not check out is passed over too, so that nothing but a
// well-formed route key ever reaches `ip`.
std::optional<RouteRecord> parse_route_record(std::string_view text);

// The record the script left for the tunnel; nullopt when there is none (the
// tunnel is down or the script has not run), or what stands there is not a
// regular file of a sane size.
std::optional<RouteRecord> read_route_record();

} // namespace wg::routes
