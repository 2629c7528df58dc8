// The route-update script against a real routing table (a namespace laid out
// as a router), run by dash and by busybox's ash with busybox's tools: the
// routes it makes for the stored rules, the record it keeps of them and of
// every refusal, what it removes (only its own, route by route), and that
// with BusyBox's `ip` it changes nothing at all.
#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frame/quoting.h"
#include "routes/busybox_applets.h"
#include "routes/network_namespace.h"
#include "routes/test_root.h"
#include "support/sandbox.h"

using namespace testing_support;

namespace {

using Lines = std::vector<std::string>;

// Used with the sandbox's own read and exists, which place it under the sandbox's root.
const std::string state_path = "/var/run/wgclient-routes.state";

// The store's text of a rule of peer 5 (or the peer given).
std::string rule(int number, const std::string &options, int peer = 5)
{
    // The family is not added here, so a caller can store a rule whose route_flag is neither 4 nor
    // 6.
    return rule_text(number, "\toption peer_id '" + std::to_string(peer) + "'\n" + options);
}

std::string ipv4(const std::string &dest, const std::string &mask, const std::string &more = "")
{
    // Nothing is checked or normalised: the tests rely on this to store an IPv6 address, a prefix
    // length of 40 or an octet such as 010 in an IPv4 rule.
    return "\toption route_flag '4'\n\toption dest '" + dest + "'\n\toption mask '" + mask + "'\n" + more;
}

std::string ipv6(const std::string &dest, const std::string &mask, const std::string &more = "")
{
    return "\toption route_flag '6'\n\toption dest '" + dest + "'\n\toption mask '" + mask + "'\n" + more;
}

std::string option(const std::string &name, const std::string &value)
{
    return "\toption " + name + " '" + value + "'\n";
}

// Lets two records be compared without regard to the order of their lines. Duplicates are kept, so
// a line recorded twice still makes a difference.
Lines sorted_lines(const std::string &text)
{
    Lines lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
}

struct ScriptShell {
    // Becomes the end of the test's name, which may not hold a slash or a space, so the command
    // cannot serve for it.
    const char *name;
    // Put into the command line unquoted on purpose: "busybox sh" has to split into a program and
    // its argument.
    const char *command;
    // Whether BusyBox's versions of the tools the script calls go ahead of the system's on PATH.
    bool busybox_tools;
};

// GoogleTest finds this by the argument's type and prints the command; otherwise it would show the
// struct as raw bytes.
void PrintTo(const ScriptShell &shell, std::ostream *out) { *out << shell.command; }

const ScriptShell script_shells[] = {
    {"sh", "/bin/sh", false},
    {"busybox_ash", "busybox sh", true},
};

// Each test on each shell gets its own sandbox and namespace, so routes and records never carry
// over from one to another. Within a test they do, and the longer ones build on that from run to
// run.
class RouteScript : public testing::TestWithParam<ScriptShell> {
protected:
    void SetUp() override
    {
        // A skip in SetUp also keeps the test body from running, so a machine without namespaces
        // reports skipped tests and not failures.
        if (!network_.created())
            GTEST_SKIP() << "network namespaces are not allowed here: the script's tests need one";
        ASSERT_TRUE(network_.make_router_devices());
        set_tunnel(sandbox_, 5, "0");
        // Read after the tunnel is set up, so this text already has the tunnel enabled for peer 5
        // and holds no rules yet.
        package_ = sandbox_.read("/etc/config/wireguard");
        // The applet list leaves out `ip`, so both shells work with the system's `ip` unless
        // run_script is given another folder. The colon at the end lets the value stand directly
        // before the rest of PATH.
        if (GetParam().busybox_tools)
            tools_ = busybox_applets(sandbox_, "/busybox-bin",
                                     "awk sed grep cut mktemp mv rm chmod mkdir cat dirname") + ":";
    }

    // Replaces the whole package with SetUp's text plus these rules. A rule not passed again is
    // thereby deleted, which is how the tests take rules away.
    void store_rules(const std::string &rules) const
    {
        sandbox_.write("/etc/config/wireguard", package_ + rules);
    }

    // One run of the script in the namespace; `ip_folder` goes first on
    // PATH when given (BusyBox's ip).
    std::string run_script(int *status, const std::string &ip_folder = "") const
    {
        const std::string script = sandbox_.path("/etc/wireguard/scripts/wgclient-route-update.sh");
        // The quoted folders and "$PATH" stand side by side and form one shell word, with only the
        // second part expanded: folder /a and tools /b: give '/a:/b:'"$PATH". Without a folder no
        // colon is added, since an empty entry in PATH means the current directory.
        return network_.run("PATH=" + wg::shell_quote(ip_folder + (ip_folder.empty() ? "" : ":") + tools_) +
                                "\"$PATH\" WG_CLIENT_ROOT=" + wg::shell_quote(sandbox_.root()) + " " +
                                GetParam().command + " " + wg::shell_quote(script) + " wgclient 0",
                            status);
    }

    std::string routes(const std::string &selector) const
    {
        // The selector carries the family and the whole subcommand. Error text is dropped, so a
        // failed query does not mix its message into the text compared.
        return network_.run("ip " + selector + " 2>/dev/null");
    }

    Lines state() const { return sorted_lines(sandbox_.read(state_path)); }

    Sandbox sandbox_{Sandbox::Options{.fake_ip = false}};
    // Built from the sandbox, so it must stay declared after it: members are constructed in order
    // of declaration and destroyed in reverse.
    Namespace network_{sandbox_};
    std::string package_;
    std::string tools_;
};

TEST_P(RouteScript, StoredRulesBecomeRoutesAndEachOutcomeIsRecorded)
{
    // The WAN holds this destination at the metric the kernel gives IPv6's 0.
    network_.run("ip -6 route add 2001:db8:50::/48 via 2001:db8:100::1 dev eth0 metric 1024");
    // Rules 1 to 5 are to become routes, 6 to 14 are refused for different reasons, and 15 belongs
    // to peer 6 and must not appear in the record. Rule 5 is given in capitals with host bits set:
    // 2001:DB8:1:0::5 with length 48 becomes 2001:db8:1::/48. Rule 11's metric "030" counts as 30
    // and so collides with rule 1.
    store_rules(rule(1, ipv4("10.20.0.0", "16", option("metric", "30") + option("mtu", "1400"))) +
                rule(2, ipv4("172.16.0.0", "12", option("gateway", "10.9.0.1") + option("scope", "global"))) +
                rule(3, ipv4("0.0.0.0", "0")) +
                rule(4, ipv6("::", "0", option("metric", "0"))) +
                rule(5, ipv6("2001:DB8:1:0::5", "48", option("gateway", "2001:db8:9::1"))) +
                rule(6, ipv4("192.168.8.0", "24")) +
                rule(7, ipv4("fd00::", "64")) +
                rule(8, ipv4("10.30.0.0", "40")) +
                rule(9, ipv6("2001:db8:50::", "48", option("metric", "0"))) +
                rule(10, ipv4("10.40.0.0", "16", option("gateway", "10.99.0.1"))) +
                rule(11, ipv4("10.20.0.0", "16", option("metric", "030"))) +
                rule(12, "\toption route_flag '5'\n\toption dest '10.50.0.0'\n\toption mask '16'\n") +
                rule(13, ipv4("10.60.0.0", "16", option("metric", "-5"))) +
                rule(14, ipv4("010.1.0.0", "16")) +
                rule(15, ipv4("10.66.0.0", "16"), 6));

    // Starts at a value no exit status has, so a run that never sets it cannot pass for one that
    // did.
    int status = -1;
    const std::string out = run_script(&status);
    // One refused rule is enough for status 1, although five routes were made in the same run.
    EXPECT_EQ(status, 1) << out;
    // The two default routes are recorded in table 8000 and the others in main. IPv6 routes stored
    // with metric 0 or none are recorded with 1024, the metric the kernel really uses; a later
    // removal needs that exact key.
    EXPECT_EQ(state(),
              sorted_lines("wgclient-routes 1\n"
                           "peer 5\n"
                           "rule rule_1 active\n"
                           "rule rule_2 active\n"
                           "rule rule_3 active\n"
                           "rule rule_4 active\n"
                           "rule rule_5 active\n"
                           "rule rule_6 refused 192.168.8.0/24 metric 0 is held by another device (lanx)\n"
                           "rule rule_7 refused the destination is not an IPv4 address\n"
                           "rule rule_8 refused the prefix length is not a number from 0 to 32\n"
                           "rule rule_9 refused 2001:db8:50::/48 metric 1024 is held by another device (eth0)\n"
                           "rule rule_10 refused ip refused the route: Error: Nexthop has invalid gateway.\n"
                           "rule rule_11 refused 10.20.0.0/16 metric 30 is already routed by rule_1\n"
                           "rule rule_12 refused route_flag is neither 4 nor 6\n"
                           "rule rule_13 refused the metric is not a number from 0 to 4294967295\n"
                           "rule rule_14 refused the destination is not an IPv4 address\n"
                           "route rule_1 4 main 10.20.0.0/16 30 -\n"
                           "route rule_2 4 main 172.16.0.0/12 0 10.9.0.1\n"
                           "route rule_3 4 8000 0.0.0.0/0 0 -\n"
                           "route rule_4 6 8000 ::/0 1024 -\n"
                           "route rule_5 6 main 2001:db8:1::/48 1024 2001:db8:9::1\n"));
    // A refusal goes to the script's output as well as to the record.
    EXPECT_TRUE(holds(out, "rule_6: 192.168.8.0/24 metric 0 is held by another device (lanx)")) << out;

    const std::string tunnel = routes("-4 route show dev wgclient");
    // The whole line is compared, including the space `ip` prints at its end. "proto 88" is the
    // mark the script's routes carry.
    EXPECT_EQ(route_line(tunnel, "10.20.0.0/16"),
              "10.20.0.0/16 proto 88 scope link metric 30 mtu 1400 ")
        << tunnel;
    // `ip` prints no metric when it is 0, so its absence here is right.
    EXPECT_EQ(route_line(tunnel, "172.16.0.0/12"), "172.16.0.0/12 via 10.9.0.1 proto 88 ") << tunnel;
    // The default route stands alone in its own table; the WAN's default in main is checked
    // further down.
    EXPECT_EQ(routes("-4 route show table 8000"), "default dev wgclient proto 88 scope link \n");
    EXPECT_EQ(routes("-6 route show table 8000"), "default dev wgclient proto 88 metric 1024 pref medium\n");
    EXPECT_TRUE(holds(routes("-6 route show dev wgclient"),
                      "2001:db8:1::/48 via 2001:db8:9::1 proto 88 metric 1024"));

    // Nothing of the WAN's or the LAN's moved.
    const std::string main4 = routes("-4 route show table main");
    EXPECT_TRUE(holds(main4, wan_default) && holds(main4, lan_route)) << main4;
    const std::string main6 = routes("-6 route show table main");
    EXPECT_TRUE(holds(main6, wan_default6) &&
                holds(main6, "2001:db8:50::/48 via 2001:db8:100::1 dev eth0 metric 1024"))
        << main6;
}

// One long sequence: each step starts from the routes and the record the step before it left, so
// the steps cannot be reordered or run alone.
TEST_P(RouteScript, RemovesOnlyRoutesItMadeOneByOne)
{
    // The rules are kept as separate texts so that later steps can store a different selection of
    // them. low and high share a destination and differ only in metric, 10 against 20.
    const std::string kept = rule(1, ipv4("10.1.0.0", "16"));
    const std::string moved = rule(2, ipv4("10.2.0.0", "16", option("gateway", "10.9.0.1")));
    const std::string dropped = rule(3, ipv6("2001:db8:5::", "48"));
    const std::string low = rule(4, ipv4("172.16.0.0", "12", option("metric", "10")));
    const std::string high = rule(5, ipv4("172.16.0.0", "12", option("metric", "20")));
    const std::string other_peer = rule(6, ipv4("10.6.0.0", "16"), 6);
    store_rules(kept + moved + dropped + low + high + other_peer);
    // Routes of the device that are not the script's: they stay whatever it does.
    network_.run("ip route add 10.98.0.0/16 dev wgclient proto static;"
                 " ip route add 10.99.0.0/16 dev wgclient metric 0;"
                 " ip -6 route add 2001:db8:98::/48 dev wgclient proto boot");
    const auto foreign_routes_stay = [&] {
        const std::string ipv4_routes = routes("-4 route show dev wgclient");
        for (const char *destination : {"10.98.0.0/16", "10.99.0.0/16", "10.9.0.0/24"})
            EXPECT_NE(route_line(ipv4_routes, destination), "") << destination << ": " << ipv4_routes;
        const std::string ipv6_routes = routes("-6 route show dev wgclient");
        for (const char *destination : {"2001:db8:98::/48", "2001:db8:9::/64", "fe80::/64"})
            EXPECT_NE(route_line(ipv6_routes, destination), "") << destination << ": " << ipv6_routes;
        const std::string main4 = routes("-4 route show table main");
        EXPECT_TRUE(holds(main4, wan_default) && holds(main4, lan_route)) << main4;
        EXPECT_TRUE(holds(routes("-6 route show table main"), wan_default6));
    };
    int status = -1;
    std::string out = run_script(&status);
    ASSERT_EQ(status, 0) << out;

    // The same rules again: nothing changes.
    const std::string before = network_.routing_dump();
    const Lines recorded = state();
    out = run_script(&status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(network_.routing_dump(), before);
    EXPECT_EQ(state(), recorded);

    // A rule gone, a rule with a new gateway, one of two rules for the same
    // destination gone: exactly their routes change.
    store_rules(kept + rule(2, ipv4("10.2.0.0", "16", option("gateway", "10.9.0.3"))) + high + other_peer);
    out = run_script(&status);
    EXPECT_EQ(status, 0) << out;
    std::string tunnel = routes("-4 route show dev wgclient");
    EXPECT_NE(route_line(tunnel, "10.1.0.0/16"), "") << tunnel;
    EXPECT_TRUE(holds(route_line(tunnel, "10.2.0.0/16"), "via 10.9.0.3")) << tunnel;
    EXPECT_EQ(route_line(routes("-6 route show dev wgclient"), "2001:db8:5::/48"), "");
    // `exact` leaves out wider and narrower prefixes, so only the metric can tell the two rules'
    // routes apart.
    const std::string wide = routes("-4 route show exact 172.16.0.0/12");
    EXPECT_TRUE(holds(wide, "metric 20") && !holds(wide, "metric 10")) << wide;
    // rule_3 and rule_4 vanish with both their lines, so a later run has no claim left on those
    // routes.
    EXPECT_EQ(state(), sorted_lines("wgclient-routes 1\npeer 5\n"
                                    "rule rule_1 active\nrule rule_2 active\nrule rule_5 active\n"
                                    "route rule_1 4 main 10.1.0.0/16 0 -\n"
                                    "route rule_2 4 main 10.2.0.0/16 0 10.9.0.3\n"
                                    "route rule_5 4 main 172.16.0.0/12 20 -\n"));
    foreign_routes_stay();

    // Another device takes one destination over, another route of ours
    // vanishes: the first is left to its holder, the second comes back.
    network_.run("ip route replace 10.1.0.0/16 dev eth0;"
                 " ip route del 172.16.0.0/12 dev wgclient metric 20");
    out = run_script(&status);
    // rule_1 is refused now, so the status is 1 even though rule_5's missing route was made again.
    EXPECT_EQ(status, 1) << out;
    EXPECT_TRUE(holds(routes("-4 route show exact 10.1.0.0/16"), "dev eth0"));
    EXPECT_TRUE(holds(routes("-4 route show exact 172.16.0.0/12"), "dev wgclient"));
    // rule_1's route line goes as soon as another device holds the destination. Were it kept, the
    // next change could try to remove a route that is no longer the script's.
    EXPECT_EQ(state(), sorted_lines("wgclient-routes 1\npeer 5\n"
                                    "rule rule_1 refused 10.1.0.0/16 metric 0 is held by another device (eth0)\n"
                                    "rule rule_2 active\nrule rule_5 active\n"
                                    "route rule_2 4 main 10.2.0.0/16 0 10.9.0.3\n"
                                    "route rule_5 4 main 172.16.0.0/12 20 -\n"));

    // The tunnel moves to peer 6: its rule replaces all of peer 5's.
    set_tunnel(sandbox_, 6, "0");
    // The stored rules are the same as before; only the tunnel's peer differs, and that alone
    // makes rule_6 apply and the others stale.
    out = run_script(&status);
    EXPECT_EQ(status, 0) << out;
    tunnel = routes("-4 route show dev wgclient");
    EXPECT_EQ(route_line(tunnel, "10.2.0.0/16"), "") << tunnel;
    EXPECT_NE(route_line(tunnel, "10.6.0.0/16"), "") << tunnel;
    // Empty output means that no device has this route any more.
    EXPECT_EQ(routes("-4 route show exact 172.16.0.0/12"), "");
    // The route eth0 took over survives the clearing of peer 5's routes.
    EXPECT_TRUE(holds(routes("-4 route show exact 10.1.0.0/16"), "dev eth0"));
    foreign_routes_stay();

    // A package that cannot be read changes nothing.
    sandbox_.write("/etc/config/wireguard", package_ + other_peer + "\noption 'broken\n");
    // Taken after the broken text is written and before the run, so the comparison shows the
    // effect of the run alone.
    const std::string intact = network_.routing_dump();
    out = run_script(&status);
    // Any failure status will do; which one is left open.
    EXPECT_NE(status, 0) << out;
    EXPECT_EQ(network_.routing_dump(), intact);

    // The device goes, with its routes: so does the record.
    network_.run("ip link del wgclient");
    // The package is still the broken one, yet the run succeeds: a missing device is settled
    // without a readable package.
    out = run_script(&status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_FALSE(sandbox_.exists(state_path));
}

TEST_P(RouteScript, WithBusyBoxIpChangesNothingAndSaysWhy)
{
    const std::string rules = rule(1, ipv4("10.1.0.0", "16")) + rule(2, ipv4("0.0.0.0", "0")) +
                              rule(3, ipv6("2001:db8:5::", "48"));
    store_rules(rules);
    int status = -1;
    std::string out = run_script(&status);
    // This first run uses iproute2 and makes three routes. The rest of the test is about what
    // becomes of them.
    ASSERT_EQ(status, 0) << out;
    const std::string routes_before = network_.routing_dump();

    // The rules change, the tunnel's own addresses are there: BusyBox's ip
    // would flush them all. Not one route may move.
    store_rules(rule(2, ipv4("0.0.0.0", "0")) + rule(4, ipv4("10.4.0.0", "16")));
    // This folder holds nothing but `ip`. Passed to a single run, it shadows the system's `ip`
    // there while the other tools stay the same.
    const std::string busybox_ip = busybox_applets(sandbox_, "/busybox-ip", "ip");
    out = run_script(&status, busybox_ip);
    EXPECT_EQ(status, 1) << out;
    // One text serves both checks: the output and the record must give the same reason.
    const std::string reason =
        "the ip command is not iproute2's (BusyBox's?); ip-full is needed, no route was changed";
    EXPECT_TRUE(holds(out, reason)) << out;
    EXPECT_EQ(network_.routing_dump(), routes_before);
    // Every rule says why; the routes made before are still known as ours.
    EXPECT_EQ(state(), sorted_lines("wgclient-routes 1\npeer 5\n"
                                    "rule rule_2 refused " + reason + "\n"
                                    "rule rule_4 refused " + reason + "\n"
                                    "route rule_1 4 main 10.1.0.0/16 0 -\n"
                                    "route rule_2 4 8000 0.0.0.0/0 0 -\n"
                                    "route rule_3 6 main 2001:db8:5::/48 1024 -\n"));

    // Back with iproute2, the record lets the stale ones go.
    out = run_script(&status);
    EXPECT_EQ(status, 0) << out;
    const std::string tunnel = routes("-4 route show dev wgclient");
    // The stale routes of rule_1 and rule_3 can go only because the refused run kept their lines,
    // and rule_4's route is made at last.
    EXPECT_EQ(route_line(tunnel, "10.1.0.0/16"), "") << tunnel;
    EXPECT_NE(route_line(tunnel, "10.4.0.0/16"), "") << tunnel;
    EXPECT_EQ(route_line(routes("-6 route show dev wgclient"), "2001:db8:5::/48"), "");
}

// Runs each of the three tests once per shell, six in all, and names them after the shell so that
// a failure shows which one it was.
INSTANTIATE_TEST_SUITE_P(Shells, RouteScript, testing::ValuesIn(script_shells),
                         [](const testing::TestParamInfo<ScriptShell> &param) { return param.param.name; });

} // namespace
