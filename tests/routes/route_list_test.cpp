// get_route_list answers a peer's rules by family, each with how the
// route-update script left it; remove_route takes the caller's own rule
// away and, while the tunnel is enabled, exactly the routes recorded for it.
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "routes/test_root.h"
#include "support/package_view.h"
#include "support/sandbox.h"
#include "wg_client.h"

using namespace testing_support;

namespace {

using Lines = std::vector<std::string>;

// An empty dest or mask leaves its option line out altogether instead of storing an empty value,
// which is how a rule without a destination is made. `more` is appended untouched, so it has to
// consist of whole option lines, each with its own tab and line end.
std::string rule_options(const std::string &peer, const std::string &flag, const std::string &dest,
                         const std::string &mask, const std::string &more = "")
{
    std::string text = "\toption peer_id '" + peer + "'\n\toption route_flag '" + flag + "'\n";
    if (!dest.empty())
        text += "\toption dest '" + dest + "'\n";
    if (!mask.empty())
        text += "\toption mask '" + mask + "'\n";
    return text + more;
}

} // namespace

// Five rules go in and three come out: rule 7 belongs to peer 6 and rule 9 has family 5. No tunnel
// is set up and no record is written, so each listed rule reports "inactive".
TEST(GetRouteList, SplitsThePeersRulesByFamily)
{
    Sandbox sandbox;
    add_package_text(
        sandbox,
        rule_text(12, rule_options("5", "4", "10.0.0.0", "8", "\toption scope 'link'\n")) +
            rule_text(7, rule_options("6", "4", "10.66.0.0", "16")) +
            rule_text(3, rule_options("5", "6", "2001:db8:1::", "48",
                                      "\toption gateway 'fe80::1'\n\toption metric '4294967295'\n"
                                      "\toption mtu '1280'\n\toption scope 'global'\n")) +
            // A family that is neither 4 nor 6 is listed nowhere.
            rule_text(9, rule_options("5", "5", "192.0.2.0", "24")) +
            // Without a destination the joined form is a lone "/".
            rule_text(44, rule_options("5", "4", "", "", "\toption metric '0'\n")));
    Json answer = sandbox.call_here(get_route_list, R"({"group_id":1,"peer_id":5})");
    // The answer is compared as text, so the order of the keys counts too. Rule 12 stores no
    // metric and gets no "metric" key, while rule 44 stores '0' and gets one: absent and zero stay
    // apart. gateway and scope appear even when not stored, as "". Rule 3's 4294967295, the
    // largest 32-bit value, must not come back as -1.
    EXPECT_EQ(dump_json(answer.get()),
              R"({"ipv4_route_rules":[)"
              R"({"rule_id":12,"dest":"10.0.0.0/8","gateway":"","scope":"link","state":"inactive"},)"
              R"({"rule_id":44,"dest":"/","gateway":"","scope":"","metric":0,"state":"inactive"}],)"
              R"("ipv6_route_rules":[)"
              R"({"rule_id":3,"dest":"2001:db8:1::/48","gateway":"fe80::1","scope":"global",)"
              R"("metric":4294967295,"mtu":1280,"state":"inactive"}]})");
}

// The one stored rule is peer 6's. Both arrays are still expected in the answer, so a caller can
// walk them without first checking that the keys exist.
TEST(GetRouteList, PeerWithoutRulesAnswersTwoEmptyLists)
{
    Sandbox sandbox;
    add_package_text(sandbox, rule_text(7, rule_options("6", "4", "10.66.0.0", "16")));
    Json answer = sandbox.call_here(get_route_list, R"({"group_id":1,"peer_id":5})");
    EXPECT_EQ(dump_json(answer.get()), R"({"ipv4_route_rules":[],"ipv6_route_rules":[]})");
}

// Each rule as the script recorded it for the peer the tunnel runs on;
// anything that says the record is not about this running peer makes
// every rule "inactive", never an error.
TEST(GetRouteList, AnswersEachRulesStateFromTheScriptsRecord)
{
    // rule_3 has no line here although the package stores it, so the first case covers all three
    // outcomes at once: active, refused with a reason, and unmentioned, which counts as inactive.
    // The last line, a route, must not disturb the states.
    const std::string record =
        "wgclient-routes 1\npeer 5\nrule rule_1 active\n"
        "rule rule_2 refused 172.16.0.0/12 metric 0 is held by another device (eth0)\n"
        "route rule_1 4 main 10.0.0.0/8 0 -\n";
    const char all_inactive[] = "inactive inactive inactive";
    struct Case {
        const char *name;
        std::string record;  // "" for no file
        // The peer the tunnel is set to run on. The call asks for peer 5 in every case, so 6
        // stands for a tunnel that is busy with someone else.
        int tunnel_peer;
        // "0" means the tunnel is enabled, "1" that it is stopped.
        const char *disabled;
        const char *states;  // of rule_1, rule_2, rule_3
    } cases[] = {
        {"running on the peer", record, 5, "0",
         "active refused[172.16.0.0/12 metric 0 is held by another device (eth0)] inactive"},
        {"stopped", record, 5, "1", all_inactive},
        {"running on another peer", record, 6, "0", all_inactive},
        {"no record", "", 5, "0", all_inactive},
        {"a record for another peer", "wgclient-routes 1\npeer 6\nrule rule_1 active\n", 5, "0",
         all_inactive},
        {"a record for no peer", "wgclient-routes 1\npeer -\nrule rule_1 active\n", 5, "0",
         all_inactive},
        {"a record of another format", "wgclient-routes 2\npeer 5\nrule rule_1 active\n", 5, "0",
         all_inactive},
    };
    // A new sandbox for each case keeps one case's record file from being found by the next, which
    // the "no record" case depends on.
    for (const Case &c : cases) {
        Sandbox sandbox;
        set_tunnel(sandbox, c.tunnel_peer, c.disabled);
        // rule_3 is the IPv6 one. The loop below reads the IPv4 list first, so its state lands
        // last in the joined text.
        add_package_text(sandbox, rule_text(1, rule_options("5", "4", "10.0.0.0", "8")) +
                                      rule_text(2, rule_options("5", "4", "172.16.0.0", "12")) +
                                      rule_text(3, rule_options("5", "6", "2001:db8::", "32")));
        if (!c.record.empty())
            sandbox.write("/var/run/wgclient-routes.state", c.record, 0644);
        Json answer = sandbox.call_here(get_route_list, R"({"group_id":1,"peer_id":5})");
        // Stops the test at once on an error, since the text built below would then describe an
        // answer without rules.
        ASSERT_EQ(err_code(answer), 0) << c.name;
        std::string states;
        for (const char *family : {"ipv4_route_rules", "ipv6_route_rules"}) {
            json_t *rules = json_object_get(answer.get(), family);
            // Jansson gives size 0 for a missing array, so a family left out of the answer yields
            // too few states and fails the comparison instead of crashing here.
            for (std::size_t i = 0; i < json_array_size(rules); ++i) {
                json_t *rule = json_array_get(rules, i);
                // States are joined by single spaces, with a reason in brackets right behind its
                // state: "active", then "refused[...]", then "inactive" become "active
                // refused[...] inactive".
                states += (states.empty() ? "" : " ") +
                          std::string(json_string_value(json_object_get(rule, "state")));
                // The key is looked up for every rule, not just refused ones, so a reason that
                // turned up beside "active" or "inactive" would show in the text and fail the
                // case.
                if (json_t *reason = json_object_get(rule, "reason"))
                    states += "[" + std::string(json_string_value(reason)) + "]";
            }
        }
        EXPECT_EQ(states, c.states) << c.name << ": " << dump_json(answer.get());
    }
}

TEST(RemoveRoute, DeletesExactlyTheRoutesRecordedForTheRule)
{
    // Both rules are active here. The cases append the route lines, because those alone decide
    // which deletions are expected.
    const std::string head = "wgclient-routes 1\npeer 5\nrule rule_1 active\nrule rule_2 active\n";
    // Rule 2 holds the same destination with another metric: it keeps it.
    const std::string other_rule = "route rule_2 4 main 10.0.0.0/8 20 -\n";
    struct Case {
        const char *name;
        std::string rule;
        // The end of the parameter object without its closing brace, which the loop adds after
        // group_id and rule_id.
        std::string call;
        const char *disabled;
        std::string record;  // "" for no file
        bool removed;
        Lines expected;
    } cases[] = {
        {"a route of the main table", rule_options("5", "4", "10.0.0.0", "8"),
         R"("peer_id":5,"route_flag":4)", "0",
         head + "route rule_1 4 main 10.0.0.0/8 30 -\n" + other_rule, true,
         {"ip -4 route del 10.0.0.0/8 dev wgclient table main metric 30 proto 88"}},
        {"a default route with a gateway", rule_options("5", "4", "0.0.0.0", "0"),
         R"("peer_id":5,"route_flag":4)", "0",
         head + "route rule_1 4 8000 0.0.0.0/0 0 10.9.0.1\n" + other_rule, true,
         {"ip -4 route del 0.0.0.0/0 dev wgclient table 8000 metric 0 proto 88 via 10.9.0.1"}},
        // The family is the record's, whatever the call says.
        {"an IPv6 route", rule_options("5", "6", "::", "0"), R"("peer_id":5,"route_flag":4)", "0",
         head + "route rule_1 6 8000 ::/0 1024 -\n", true,
         {"ip -6 route del ::/0 dev wgclient table 8000 metric 1024 proto 88"}},
        {"two routes of a run cut short", rule_options("5", "4", "10.0.0.0", "8"),
         R"("peer_id":5,"route_flag":4)", "0",
         head + "route rule_1 4 main 10.0.0.0/8 30 -\nroute rule_1 4 main 10.0.0.0/8 31 -\n", true,
         {"ip -4 route del 10.0.0.0/8 dev wgclient table main metric 30 proto 88",
          "ip -4 route del 10.0.0.0/8 dev wgclient table main metric 31 proto 88"}},
        // A refused rule made no route; nothing of the destination goes.
        {"a refused rule", rule_options("5", "4", "10.0.0.0", "8"), R"("peer_id":5,"route_flag":4)",
         "0", "wgclient-routes 1\npeer 5\nrule rule_1 refused held\n" + other_rule, true, {}},
        {"no record", rule_options("5", "4", "10.0.0.0", "8"), R"("peer_id":5,"route_flag":4)", "0",
         "", true, {}},
        // Stored text reaches no command at all.
        {"a destination of shell words", rule_options("5", "4", "default dev eth0 #", "0"),
         R"("peer_id":5,"route_flag":4)", "0", head + other_rule, true, {}},
        {"stopped", rule_options("5", "4", "10.0.0.0", "8"), R"("peer_id":5,"route_flag":4)", "1",
         head + "route rule_1 4 main 10.0.0.0/8 30 -\n", true, {}},
        // Another peer's rule keeps its section and its live route.
        {"another peer's rule", rule_options("6", "4", "10.0.0.0", "8"),
         R"("peer_id":5,"route_flag":4)", "0", head + "route rule_1 4 main 10.0.0.0/8 30 -\n", false,
         {}},
    };
    for (const Case &c : cases) {
        Sandbox sandbox;
        set_tunnel(sandbox, 5, c.disabled);
        // rule_2 is stored in every case, even where the record names no route for it, so its
        // section can be checked each time.
        add_package_text(sandbox, rule_text(1, c.rule) +
                                      rule_text(2, rule_options("5", "4", "10.0.0.0", "8")));
        if (!c.record.empty())
            sandbox.write("/var/run/wgclient-routes.state", c.record, 0644);
        Json answer = sandbox.call_here(remove_route, R"({"group_id":1,"rule_id":1,)" + c.call + "}");
        // Success is expected even where the rule belongs to another peer: the mismatch leaves
        // everything alone but is not reported as an error.
        EXPECT_EQ(err_code(answer), 0) << c.name;
        // The deletions are done when the call returns.
        EXPECT_EQ(sandbox.fake_log(), c.expected) << c.name;
        // An empty type means the section no longer exists. Removal of the section is judged apart
        // from the commands: a stopped tunnel or a missing record still loses the rule, but runs
        // nothing.
        EXPECT_EQ(section_type(sandbox, "wireguard.rule_1").empty(), c.removed) << c.name;
        EXPECT_EQ(section_type(sandbox, "wireguard.rule_2"), "route_rules");
    }
}

// A script run still under way holds its lock; the removal waits for it
// and then reads the record that run leaves, which may hold a route it
// made for the rule meanwhile.
TEST(RemoveRoute, WaitsForARunOfTheScriptAndReadsTheRecordItLeaves)
{
    const std::string script = "/etc/wireguard/scripts/wgclient-route-update.sh";
    Sandbox sandbox;
    set_tunnel(sandbox, 5, "0");
    add_package_text(sandbox, rule_text(1, rule_options("5", "4", "10.0.0.0", "8")));
    // This first record has no route for rule_1. A removal that read it before getting the lock
    // would run no command, and the check of the log at the end would fail.
    sandbox.write("/var/run/wgclient-routes.state", "wgclient-routes 1\npeer 5\n", 0644);

    // The lock is taken on the script file itself, for which a read-only descriptor is enough.
    // O_CLOEXEC keeps commands started meanwhile from inheriting the descriptor; a copy held by a
    // child would keep the lock alive after the close below.
    const int run_lock = ::open(sandbox.path(script).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(run_lock, 0);
    // The fatal checks come before the thread starts. Returning from the test with a thread not
    // yet joined would end the whole process.
    ASSERT_EQ(::flock(run_lock, LOCK_EX), 0);
    Json answer;
    // The thread fills `answer` by reference, so nothing may read it before the join.
    std::thread removal([&] {
        answer = sandbox.call_here(remove_route,
                                   R"({"group_id":1,"peer_id":5,"route_flag":4,"rule_id":1})");
    });
    // What the run makes before it ends, while the removal waits.
    sandbox.write("/var/run/wgclient-routes.state",
                  "wgclient-routes 1\npeer 5\nrule rule_1 active\n"
                  "route rule_1 4 main 10.0.0.0/8 0 -\n",
                  0644);
    ::close(run_lock);
    // The close just above released the lock, so the removal can finish. However late the thread
    // started, it finds the second record, since that was written before the lock became free.
    removal.join();
    EXPECT_EQ(err_code(answer), 0);
    EXPECT_EQ(sandbox.fake_log(),
              Lines{"ip -4 route del 10.0.0.0/8 dev wgclient table main metric 0 proto 88"});
}

// The tunnel is enabled and its peer is 0, as in the call, so neither a stopped tunnel nor another
// peer explains the silence: only the missing rule_77 does.
TEST(RemoveRoute, MissingRuleIsSuccessWithoutCommand)
{
    Sandbox sandbox;
    set_tunnel(sandbox, 0, "0");
    // Taken after the tunnel is set up, so the comparison at the end covers the call alone, and
    // covers it byte for byte.
    const std::string before = sandbox.read("/etc/config/wireguard");
    Json answer = sandbox.call_here(remove_route,
                                    R"({"group_id":0,"peer_id":0,"route_flag":4,"rule_id":77})");
    EXPECT_EQ(err_code(answer), 0);
    EXPECT_TRUE(sandbox.fake_log().empty());
    EXPECT_EQ(sandbox.read("/etc/config/wireguard"), before);
}
