// fuzz_route_record.cpp - the route-update script's record on any text:
// nothing but a well-formed route key may come out of it, since its fields
// become the arguments of `ip route del`, and no field may carry a blank
// or a line end into an answer or an argument.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_fail.h"
#include "routes/route_record.h"

namespace {

[[noreturn]] void fail(const std::string &what) { fuzz::fail("route record: " + what); }

// Empty text is refused, so a field that may be empty, such as the gateway, has to be tested for
// that before calling this.
bool only_of(std::string_view text, std::string_view allowed)
{
    return !text.empty() && text.find_first_not_of(allowed) == std::string_view::npos;
}

constexpr std::string_view name_characters =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";
constexpr std::string_view address_characters = "0123456789abcdefABCDEF.:";

void check_route(const std::string &section, const wg::routes::RecordedRoute &route)
{
    if (!only_of(section, name_characters))
        fail("a route of a section that is no section name");
    if (route.family != "4" && route.family != "6")
        fail("a route of another family");
    if (route.table != "main" && route.table != "8000")
        fail("a route of another table");
    const std::size_t slash = route.prefix.find('/');
    if (slash == std::string::npos || !only_of(route.prefix.substr(0, slash), address_characters) ||
        !only_of(route.prefix.substr(slash + 1), "0123456789"))
        fail("a prefix that is not address/length");
    // Ten digits are enough for 4294967295; an eleventh fails.
    if (!only_of(route.metric, "0123456789") || route.metric.size() > 10)
        fail("a metric that is not a number");
    if (!route.gateway.empty() && !only_of(route.gateway, address_characters))
        fail("a gateway that is not an address");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    // Refusing a text is always allowed; the checks below hold only for a record that was
    // accepted.
    const std::optional<wg::routes::RouteRecord> record = wg::routes::parse_route_record(text);
    if (!record)
        return 0;
    // Without a line end, find gives npos and substr takes the whole text, so a record of the
    // first line alone passes. A carriage return before the line end would not.
    if (text.substr(0, text.find('\n')) != "wgclient-routes 1")
        fail("a record without the format's first line");
    if (record->peer && (*record->peer < 0 || *record->peer > 99999))
        fail("a peer number beyond five digits");
    for (const auto &[section, outcome] : record->outcomes) {
        if (!only_of(section, name_characters))
            fail("an outcome of a section that is no section name");
        if (outcome.reason.find('\n') != std::string::npos)
            fail("a reason of more than one line");
        // This compares addresses, not contents: outcome refers to the stored element, and the
        // lookup must return that very one. Two outcomes kept for one section would fail here, as
        // the lookup can return only one of them.
        if (record->outcome_of(section) != &outcome)
            fail("an outcome its section does not find");
    }
    // Sections of routes are checked on their own, without asking that they also have an outcome.
    for (const auto &[section, route] : record->routes)
        check_route(section, route);
    return 0;
}
