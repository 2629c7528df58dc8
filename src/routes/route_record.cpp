// route_record.cpp - reading the route-update script's record.
#include "routes/route_record.h"

#include "common/root_path.h"
#include "frame/fs.h"

namespace wg::routes {
namespace {

// Turns the record's text into a RouteRecord one line at a time. Once the header matches, the
// first word of each line picks a reader, which takes the remaining fields off the front through
// next_field. A reader checks its whole line before it stores anything, so a malformed line leaves
// the record as it was. The lookups then answer by rule section from the two maps.
constexpr const char *record_file = "/var/run/wgclient-routes.state";
constexpr std::string_view record_header = "wgclient-routes 1";
// A record holds a few lines per rule; a peer has at most a few hundred.
constexpr std::size_t largest_record = 1024 * 1024;
// Five digits keep the number built in read_peer at 99999 or below, so the sum cannot overflow.
constexpr std::size_t longest_peer_number = 5;
constexpr std::size_t longest_metric = 10;

bool only_of(std::string_view text, std::string_view allowed)
{
    // Empty text has to fail by its own test, since a search for a foreign character finds none in
    // it.
    return !text.empty() && text.find_first_not_of(allowed) == std::string_view::npos;
}

constexpr std::string_view digits = "0123456789";
constexpr std::string_view address_characters = "0123456789abcdefABCDEF.:";

// UCI's own rule for section names.
bool is_section_name(std::string_view name)
{
    return only_of(name, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_");
}

// The text up to the next blank, taken off the front of rest.
std::string_view next_field(std::string_view &rest)
{
    const std::size_t blank = rest.find(' ');
    const std::string_view field = rest.substr(0, blank);
    // Exactly one blank goes, so two in a row give an empty field: "4  main" yields "4", "" and
    // then "main".
    rest = blank == std::string_view::npos ? std::string_view{} : rest.substr(blank + 1);
    return field;
}

// "peer 12" or "peer -".
void read_peer(std::string_view rest, RouteRecord &record)
{
    // Returning here leaves the peer unset, so a malformed number reads the same as "-".
    if (rest == "-" || rest.size() > longest_peer_number || !only_of(rest, digits))
        return;
    int number = 0;
    for (char digit : rest)
        number = number * 10 + (digit - '0');
    record.peer = number;
}

// "rule SECTION active" or "rule SECTION refused REASON".
void read_rule(std::string_view rest, RouteRecord &record)
{
    const std::string_view section = next_field(rest);
    if (!is_section_name(section))
        return;
    const std::string_view state = next_field(rest);
    RuleOutcome outcome;
    if (state == "active" && rest.empty()) {
        outcome.state = RuleState::active;
    } else if (state == "refused") {
        outcome.state = RuleState::refused;
        // The reason is all that is left of the line, its blanks included; it is empty when
        // nothing follows "refused".
        outcome.reason = std::string(rest);
    } else {
        return;
    }
    // emplace keeps an entry that is already there, so the first valid outcome of a section wins.
    record.outcomes.emplace(std::string(section), std::move(outcome));
}

bool is_prefix(std::string_view prefix)
{
    const std::size_t slash = prefix.find('/');
    if (slash == std::string_view::npos)
        return false;
    const std::string_view length = prefix.substr(slash + 1);
    // A second slash lands in the length and fails the digit test, as an empty length does.
    return only_of(prefix.substr(0, slash), address_characters) && length.size() <= 3 &&
           only_of(length, digits);
}

// "route SECTION FAMILY TABLE PREFIX METRIC GATEWAY".
void read_route(std::string_view rest, RouteRecord &record)
{
    const std::string_view section = next_field(rest);
    RecordedRoute route;
    route.family = next_field(rest);
    route.table = next_field(rest);
    route.prefix = next_field(rest);
    route.metric = next_field(rest);
    const std::string_view gateway = next_field(rest);
    // rest must be empty after the sixth field, so a line with further text is dropped whole.
    const bool well_formed =
        is_section_name(section) && rest.empty() && (route.family == "4" || route.family == "6") &&
        (route.table == "main" || route.table == "8000") && is_prefix(route.prefix) &&
        route.metric.size() <= longest_metric && only_of(route.metric, digits) &&
        (gateway == "-" || only_of(gateway, address_characters));
    if (!well_formed)
        return;
    if (gateway != "-")
        route.gateway = gateway;
    // Unlike the outcomes, a section may hold several routes, and repeated lines are all kept.
    record.routes.emplace(std::string(section), std::move(route));
}

} // namespace

const RuleOutcome *RouteRecord::outcome_of(std::string_view rule_section) const
{
    // The pointer leads into the map, so it must not outlive this record.
    const auto found = outcomes.find(rule_section);
    return found == outcomes.end() ? nullptr : &found->second;
}

std::vector<RecordedRoute> RouteRecord::routes_of(std::string_view rule_section) const
{
    std::vector<RecordedRoute> found;
    const auto [first, last] = routes.equal_range(rule_section);
    for (auto at = first; at != last; ++at)
        found.push_back(at->second);
    return found;
}

std::optional<RouteRecord> parse_route_record(std::string_view text)
{
    const std::size_t header_end = text.find('\n');
    // Without a newline the whole text is compared, so a lone header gives an empty record, not
    // nullopt.
    if (text.substr(0, header_end) != record_header)
        return std::nullopt;
    RouteRecord record;
    std::string_view rest =
        header_end == std::string_view::npos ? std::string_view{} : text.substr(header_end + 1);
    bool peer_seen = false;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        const std::string_view kind = next_field(line);
        // The first peer line counts even when its number is malformed; later ones match no branch
        // and are passed over.
        if (kind == "peer" && !peer_seen) {
            peer_seen = true;
            read_peer(line, record);
        } else if (kind == "rule") {
            read_rule(line, record);
        } else if (kind == "route") {
            read_route(line, record);
        }
    }
    return record;
}

std::optional<RouteRecord> read_route_record()
{
    const std::optional<std::string> text =
        read_regular_file(common::root_path(record_file), largest_record);
    if (!text)
        return std::nullopt;
    return parse_route_record(*text);
}

} // namespace wg::routes
