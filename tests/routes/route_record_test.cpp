// The route-update script's record read as text: the format's first line,
// the peer, each rule's outcome and the routes by their exact key, and the
// lines passed over; and the file itself, which only a regular file gives.
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "routes/route_record.h"
#include "support/sandbox.h"

using namespace wg::routes;

namespace {

// A record's content in one line of text a case can compare.
std::string shown(const std::optional<RouteRecord> &record)
{
    // "none" is a text that was not accepted as a record at all. A record that was accepted but
    // names no peer shows as "peer -", and the cases tell the two apart.
    if (!record)
        return "none";
    std::string text = "peer " + (record->peer ? std::to_string(*record->peer) : "-");
    // Outcomes are printed before routes however the lines were mixed. The brackets make an empty
    // reason visible, as "refused []".
    for (const auto &[section, outcome] : record->outcomes)
        text += "; " + section +
                (outcome.state == RuleState::active ? " active" : " refused [" + outcome.reason + "]");
    // The script's "-" for no gateway is read as empty text, so "30 -" in the record shows as "30
    // []".
    for (const auto &[section, route] : record->routes)
        text += "; " + section + " " + route.family + " " + route.table + " " + route.prefix + " " +
                route.metric + " [" + route.gateway + "]";
    return text;
}

} // namespace

TEST(RouteRecord, ParsedFromTheScriptsText)
{
    // Includes the line end. Cases about the first line itself spell it out instead.
    const std::string header = "wgclient-routes 1\n";
    struct Case {
        const char *name;
        std::string text;
        const char *expected;
    } cases[] = {
        {"the script's example",
         header + "peer 5\nrule rule_12 active\n"
                  "rule rule_13 refused the prefix length is not a number from 0 to 32\n"
                  "rule rule_15 refused 192.168.8.0/24 metric 0 is held by another device (br-lan)\n"
                  "route rule_12 4 main 10.20.0.0/16 30 -\n"
                  "route rule_14 6 8000 ::/0 1024 2001:db8:9::1\n",
         "peer 5; rule_12 active; rule_13 refused [the prefix length is not a number from 0 to 32]; "
         "rule_15 refused [192.168.8.0/24 metric 0 is held by another device (br-lan)]; "
         "rule_12 4 main 10.20.0.0/16 30 []; rule_14 6 8000 ::/0 1024 [2001:db8:9::1]"},
        {"no peer", header + "peer -\n", "peer -"},
        {"only the header, no line end", "wgclient-routes 1", "peer -"},
        {"another version", "wgclient-routes 2\npeer 5\nrule rule_1 active\n", "none"},
        {"another format", "peer 5\nrule rule_1 active\n", "none"},
        {"empty", "", "none"},
        {"header with a carriage return", "wgclient-routes 1\r\npeer 5\n", "none"},
        // A run cut short leaves its intent: more than one route of a rule.
        {"intent record",
         header + "peer 7\nroute rule_1 4 main 10.0.0.0/8 0 -\nroute rule_1 4 main 10.1.0.0/16 5 -\n",
         "peer 7; rule_1 4 main 10.0.0.0/8 0 []; rule_1 4 main 10.1.0.0/16 5 []"},
        {"the first peer line counts", header + "peer 5\npeer 6\n", "peer 5"},
        {"peer beyond five digits", header + "peer 123456\n", "peer -"},
        {"peer not a number", header + "peer 5x\n", "peer -"},
        {"kinds of later versions", header + "peer 5\nnote anything at all\nrule rule_1 active\n",
         "peer 5; rule_1 active"},
        {"rule lines that do not check out",
         header + "peer 5\nrule rule_1 active now\nrule rule_2 pending\nrule rule.3 active\n"
                  "rule  active\nrule rule_4\n",
         "peer 5"},
        {"a refusal without a reason", header + "peer 5\nrule rule_1 refused\n",
         "peer 5; rule_1 refused []"},
        // Nothing but a well-formed key may ever reach ip's arguments.
        {"route lines that do not check out",
         header + "peer 5\n"
                  "route rule_1 5 main 10.0.0.0/8 0 -\n"
                  "route rule_1 4 all 10.0.0.0/8 0 -\n"
                  "route rule_1 4 main 10.0.0.0 0 -\n"
                  "route rule_1 4 main -10.0.0.0/8 0 -\n"
                  "route rule_1 4 main 10.0.0.0/8 -1 -\n"
                  "route rule_1 4 main 10.0.0.0/8 12345678901 -\n"
                  "route rule_1 4 main 10.0.0.0/8 0 --help\n"
                  "route rule_1 4 main 10.0.0.0/8 0 - extra\n"
                  "route rule_1 4 main 10.0.0.0/8 0\n"
                  "route rule;1 4 main 10.0.0.0/8 0 -\n"
                  "route rule_1 4 main 10.0.0.0/8 0 -\n",
         "peer 5; rule_1 4 main 10.0.0.0/8 0 []"},
    };
    // The case name is printed on a mismatch, as the loop goes on and several cases may fail in
    // one run.
    for (const Case &c : cases)
        EXPECT_EQ(shown(parse_route_record(c.text)), c.expected) << c.name;
}

TEST(RouteRecord, LooksUpOutcomesAndRoutesBySection)
{
    // rule_1 is the beginning of rule_10, so a lookup that compared only the start of a name would
    // mix up the two. rule_10 is refused and yet has a route line, and each lookup must answer
    // from its own kind of line.
    const std::optional<RouteRecord> record = parse_route_record(
        "wgclient-routes 1\npeer 5\nrule rule_1 active\nrule rule_10 refused held\n"
        "route rule_1 4 main 10.0.0.0/8 0 -\nroute rule_10 4 main 10.0.0.0/8 5 -\n"
        "route rule_1 6 main 2001:db8::/32 1024 -\n");
    // Fatal, because everything after it dereferences the record.
    ASSERT_TRUE(record);
    // A section without an outcome gives a null pointer, so this is checked before the reason is
    // read through it.
    ASSERT_NE(record->outcome_of("rule_10"), nullptr);
    EXPECT_EQ(record->outcome_of("rule_10")->reason, "held");
    EXPECT_EQ(record->outcome_of("rule_2"), nullptr);
    // "rule_" begins both stored names but is neither of them.
    EXPECT_EQ(record->outcome_of("rule_"), nullptr);
    // One of the two routes is IPv4 and the other IPv6: the lookup goes by section and does not
    // separate families.
    EXPECT_EQ(record->routes_of("rule_1").size(), 2u);
    EXPECT_EQ(record->routes_of("rule_10").size(), 1u);
    // For routes, an unknown section gives an empty list, so callers can loop over it directly.
    EXPECT_TRUE(record->routes_of("rule_11").empty());
}

// Each step puts something else at the same path. The old entry has to be removed first, since
// symlink, mkfifo and mkdir fail on a name that exists.
TEST(RouteRecord, OnlyARegularFileIsRead)
{
    const std::string path = "/var/run/wgclient-routes.state";
    const std::string text = "wgclient-routes 1\npeer 5\nrule rule_1 active\n";
    testing_support::Sandbox sandbox;
    EXPECT_FALSE(read_route_record()) << "absent";

    // The control: this text is accepted from a regular file, so the link below is refused for
    // what it is and not for its content.
    sandbox.write(path, text, 0644);
    EXPECT_EQ(shown(read_route_record()), "peer 5; rule_1 active");

    // The link's target is a good record, so a reader that followed the link would succeed and be
    // noticed.
    sandbox.write("/var/run/elsewhere", text, 0644);
    sandbox.remove(path);
    ASSERT_EQ(::symlink(sandbox.path("/var/run/elsewhere").c_str(), sandbox.path(path).c_str()), 0);
    EXPECT_FALSE(read_route_record()) << "a link";

    sandbox.remove(path);
    // Opening a FIFO for reading normally blocks until a writer comes, so a reader without a guard
    // against that would hang the test here.
    ASSERT_EQ(::mkfifo(sandbox.path(path).c_str(), 0644), 0);
    EXPECT_FALSE(read_route_record()) << "a FIFO, which nobody writes: the read must not wait";

    sandbox.remove(path);
    ASSERT_EQ(::mkdir(sandbox.path(path).c_str(), 0755), 0);
    EXPECT_FALSE(read_route_record()) << "a folder";

    sandbox.remove(path);
    // A good record followed by 1048576 empty lines: its beginning would parse, so only the size
    // can be the ground for refusing it.
    sandbox.write(path, text + std::string(1024 * 1024, '\n'), 0644);
    EXPECT_FALSE(read_route_record()) << "larger than a record can be";
}
