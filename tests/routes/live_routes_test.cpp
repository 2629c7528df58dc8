// The route methods with the route-update script against a real routing
// table: a network namespace of its own per test, laid out as a router.
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "frame/quoting.h"
#include "routes/detached_commands.h"
#include "routes/network_namespace.h"
#include "routes/test_root.h"
#include "support/sandbox.h"

using namespace testing_support;

namespace {

// Runs the route methods through rpc-host inside a private network namespace and compares the
// kernel's routing tables with the rules that were stored. SetUp builds the devices and sets the
// tunnel to peer 5; each test then changes rules with call, which returns only after the detached
// commands have ended, and reads the result with routes. Rule numbers come from get_route_list
// through rule_of or a loop over its answer, and rule_call puts them into the parameters of the
// next edit or removal.
class LiveRoutes : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The skip returns from SetUp and keeps the test body from running, so a machine without
        // the needed rights reports a skip, not a failure.
        if (!network_.created())
            GTEST_SKIP() << "network namespaces are not allowed here (`ip netns add` failed, uid "
                         << ::getuid() << "): the live-route tests need one of their own";
        ASSERT_TRUE(network_.make_router_devices());
        set_tunnel(sandbox_, 5, "0");
    }

    // A method called through rpc-host inside the namespace; waits until
    // every command it started has run.
    Json call(const std::string &method, const std::string &params)
    {
        int status = -1;
        const std::string out = network_.run(wg::shell_quote(build_path("rpc-host")) +
                                                 " call wg_client " + method + " " +
                                                 wg::shell_quote(params),
                                             &status);
        EXPECT_EQ(status, 0) << method << " " << params << ": " << out;
        // The answer can arrive before the detached commands have changed the table, so reading
        // routes without this wait would be a race.
        EXPECT_TRUE(commands_.wait_all());
        // A call that printed nothing is parsed as an empty object, so the parser is not handed an
        // empty text.
        return parse_json(out.empty() ? "{}" : out);
    }

    std::string routes(const std::string &selector) const
    {
        // Error text is dropped because ip complains about a table that does not exist; such a
        // table then reads as "", the same as an empty one.
        return network_.run("ip " + selector + " 2>/dev/null");
    }

    // The rule number get_route_list answers for a destination.
    int rule_of(const std::string &family_key, const std::string &dest)
    {
        Json list = call("get_route_list", R"({"group_id":1,"peer_id":5})");
        json_t *rules = json_object_get(list.get(), family_key.c_str());
        for (std::size_t i = 0; i < json_array_size(rules); ++i) {
            json_t *rule = json_array_get(rules, i);
            // Destinations are compared as the text the list gives back, which also finds a rule
            // whose destination is not an address. With two rules of one destination the first
            // listed wins.
            if (dest == json_string_value(json_object_get(rule, "dest")))
                return static_cast<int>(json_integer_value(json_object_get(rule, "rule_id")));
        }
        ADD_FAILURE() << "no rule for " << dest << " in " << dump_json(list.get());
        return -1;
    }

    std::string rule_call(int rule, int flag)
    {
        // The object is left open on purpose: the caller appends more keys and the closing brace,
        // or just "}". Rule 3 with flag 4 gives
        // {"group_id":1,"peer_id":5,"route_flag":4,"rule_id":3 and nothing after it.
        return R"({"group_id":1,"peer_id":5,"route_flag":)" + std::to_string(flag) +
               R"(,"rule_id":)" + std::to_string(rule);
    }

    // The order of these members matters. The process becomes the reaper before anything is
    // started, and the namespace, which keeps a reference to the sandbox and deletes itself
    // through the sandbox's shell, is destroyed before the sandbox.
    DetachedCommands commands_;
    Sandbox sandbox_{Sandbox::Options{.fake_ip = false}};
    Namespace network_{sandbox_};
};

} // namespace

// Storing a rule and installing its route are separate results: all the add_route calls must
// answer 0, even those whose route must not appear. What really happened is therefore read from
// the kernel's tables afterwards.
TEST_F(LiveRoutes, AddedRulesBecomeRoutesOfTheTunnel)
{
    const std::string peer = R"({"group_id":1,"peer_id":5,)";
    for (const std::string rule : {
             R"("route_flag":4,"dest":"10.20.0.0/16","metric":30,"mtu":1400})",
             R"("route_flag":4,"dest":"172.16.0.0/12","gateway":"10.9.0.1"})",
             R"("route_flag":4,"dest":"0.0.0.0/0"})",
             R"("route_flag":6,"dest":"2001:db8:1::/48","metric":7,"mtu":1300})",
             R"("route_flag":6,"dest":"2001:db8:2::/48","gateway":"2001:db8:9::1"})",
             // Neither of these may take a route away from another device.
             R"("route_flag":4,"dest":"default dev eth0 #/0"})",
             R"("route_flag":4,"dest":"192.168.8.0/24"})",
         })
        EXPECT_EQ(err_code(call("add_route", peer + rule)), 0) << rule;
    // The tunnel is set to peer 5, so this rule of peer 6 is accepted but must not become a route.
    EXPECT_EQ(err_code(call("add_route",
                            R"({"group_id":1,"peer_id":6,"route_flag":4,"dest":"10.66.0.0/16"})")),
              0);

    const std::string ipv4 = routes("-4 route show dev wgclient");
    const std::string link_route = route_line(ipv4, "10.20.0.0/16");
    EXPECT_TRUE(holds(link_route, "scope link") && holds(link_route, "metric 30") &&
                holds(link_route, "mtu 1400"))
        << ipv4;
    const std::string gateway_route = route_line(ipv4, "172.16.0.0/12");
    // A route through a gateway has a next hop, so it must not also be marked as directly
    // reachable on the link.
    EXPECT_TRUE(holds(gateway_route, "via 10.9.0.1") && !holds(gateway_route, "scope link"))
        << ipv4;
    EXPECT_EQ(route_line(ipv4, "10.66.0.0/16"), "") << "another peer's rule: " << ipv4;
    EXPECT_EQ(route_line(ipv4, "192.168.8.0/24"), "") << ipv4;
    EXPECT_NE(route_line(routes("-4 route show table 8000"), "default dev wgclient"), "");

    const std::string ipv6 = routes("-6 route show dev wgclient");
    const std::string ipv6_link = route_line(ipv6, "2001:db8:1::/48");
    EXPECT_TRUE(holds(ipv6_link, "metric 7") && holds(ipv6_link, "mtu 1300")) << ipv6;
    EXPECT_TRUE(holds(route_line(ipv6, "2001:db8:2::/48"), "via 2001:db8:9::1")) << ipv6;

    // The WAN default and the LAN route must still be there after the two rules that name their
    // destinations.
    const std::string main_table = routes("-4 route show table main");
    EXPECT_TRUE(holds(main_table, wan_default)) << main_table;
    EXPECT_TRUE(holds(main_table, lan_route)) << main_table;
}

// Follows four rules through an edit and a removal. The rule numbers are looked up once, before
// the edits, and used again for the removals, so the test also needs set_route to keep a rule's
// number.
TEST_F(LiveRoutes, EditedAndRemovedRulesTakeTheirRoutesAlong)
{
    const std::string peer = R"({"group_id":1,"peer_id":5,)";
    for (const std::string rule : {
             R"("route_flag":4,"dest":"10.20.0.0/16","metric":30})",
             R"("route_flag":4,"dest":"0.0.0.0/0","metric":5})",
             R"("route_flag":6,"dest":"2001:db8:1::/48","metric":7})",
             R"("route_flag":4,"dest":"default dev eth0 #/0"})",
         })
        ASSERT_EQ(err_code(call("add_route", peer + rule)), 0) << rule;

    const int link_rule = rule_of("ipv4_route_rules", "10.20.0.0/16");
    const int default_rule = rule_of("ipv4_route_rules", "0.0.0.0/0");
    const int ipv6_rule = rule_of("ipv6_route_rules", "2001:db8:1::/48");
    const int odd_rule = rule_of("ipv4_route_rules", "default dev eth0 #/0");

    EXPECT_EQ(err_code(call("set_route", rule_call(link_rule, 4) +
                                             R"(,"dest":"10.21.0.0/16","metric":31})")),
              0);
    EXPECT_EQ(err_code(call("set_route", rule_call(default_rule, 4) + R"(,"metric":6})")), 0);
    EXPECT_EQ(err_code(call("set_route", rule_call(ipv6_rule, 6) + R"(,"metric":8})")), 0);
    // No field is given here: an edit that changes nothing must still succeed for a rule whose
    // destination is not an address.
    EXPECT_EQ(err_code(call("set_route", rule_call(odd_rule, 4) + "}")), 0);

    std::string ipv4 = routes("-4 route show dev wgclient");
    EXPECT_EQ(route_line(ipv4, "10.20.0.0/16"), "") << ipv4;
    EXPECT_TRUE(holds(route_line(ipv4, "10.21.0.0/16"), "metric 31")) << ipv4;
    const std::string tunnel_table = routes("-4 route show table 8000");
    // Routes that differ only in metric can exist side by side, so finding metric 6 is not enough;
    // metric 5 must be absent to show that the old route was deleted.
    EXPECT_TRUE(holds(tunnel_table, "default dev wgclient") && holds(tunnel_table, "metric 6") &&
                !holds(tunnel_table, "metric 5"))
        << tunnel_table;
    const std::string ipv6 = routes("-6 route show dev wgclient");
    EXPECT_TRUE(holds(route_line(ipv6, "2001:db8:1::/48"), "metric 8") &&
                !holds(ipv6, "metric 7"))
        << ipv6;

    for (const std::string &removal : {rule_call(link_rule, 4), rule_call(default_rule, 4),
                                       rule_call(ipv6_rule, 6), rule_call(odd_rule, 4)})
        EXPECT_EQ(err_code(call("remove_route", removal + "}")), 0) << removal;
    ipv4 = routes("-4 route show dev wgclient");
    EXPECT_EQ(route_line(ipv4, "10.21.0.0/16"), "") << ipv4;
    // The default route was the only one expected in this table, so nothing at all may be left in
    // it.
    EXPECT_EQ(routes("-4 route show table 8000"), "");
    EXPECT_EQ(route_line(routes("-6 route show dev wgclient"), "2001:db8:1::/48"), "");

    const std::string main_table = routes("-4 route show table main");
    EXPECT_TRUE(holds(main_table, wan_default)) << main_table;
    EXPECT_TRUE(holds(main_table, lan_route)) << main_table;
}

// Two rules of one destination with different metrics are two routes;
// removing one rule takes its own route only. A rule the script refuses is
// listed as refused with the script's reason.
TEST_F(LiveRoutes, ARemovedRuleTakesOnlyItsOwnRouteAndRefusalsAreListed)
{
    const std::string peer = R"({"group_id":1,"peer_id":5,)";
    for (const std::string rule : {
             R"("route_flag":4,"dest":"172.16.0.0/12","metric":10})",
             R"("route_flag":4,"dest":"172.16.0.0/12","metric":20})",
             // The LAN's own route holds this destination.
             R"("route_flag":4,"dest":"192.168.8.0/24"})",
         })
        ASSERT_EQ(err_code(call("add_route", peer + rule)), 0) << rule;

    Json list = call("get_route_list", R"({"group_id":1,"peer_id":5})");
    // Both start at -1, so a rule that is not listed as expected stops the test at the assertions
    // below, before a wrong number is sent to remove_route.
    int first = -1, second = -1;
    json_t *rules = json_object_get(list.get(), "ipv4_route_rules");
    for (std::size_t i = 0; i < json_array_size(rules); ++i) {
        json_t *rule = json_array_get(rules, i);
        const std::string dest = json_string_value(json_object_get(rule, "dest"));
        const std::string state = json_string_value(json_object_get(rule, "state"));
        const int number = static_cast<int>(json_integer_value(json_object_get(rule, "rule_id")));
        if (dest == "192.168.8.0/24") {
            EXPECT_EQ(state, "refused");
            json_t *reason = json_object_get(rule, "reason");
            EXPECT_TRUE(json_is_string(reason) && holds(json_string_value(reason), "lanx"))
                << dump_json(rule);
        } else {
            EXPECT_EQ(state, "active") << dump_json(rule);
            (json_integer_value(json_object_get(rule, "metric")) == 10 ? first : second) = number;
        }
    }
    ASSERT_GT(first, 0) << dump_json(list.get());
    ASSERT_GT(second, 0) << dump_json(list.get());
    std::string ipv4 = routes("-4 route show dev wgclient");
    // The two expected texts differ only in the metric, so both routes must be present at the same
    // time.
    EXPECT_TRUE(holds(ipv4, "172.16.0.0/12 proto 88 scope link metric 10")) << ipv4;
    EXPECT_TRUE(holds(ipv4, "172.16.0.0/12 proto 88 scope link metric 20")) << ipv4;

    // A deletion by destination alone would take the first route of it,
    // the one of metric 10.
    EXPECT_EQ(err_code(call("remove_route", rule_call(second, 4) + "}")), 0);
    ipv4 = routes("-4 route show dev wgclient");
    EXPECT_FALSE(holds(ipv4, "metric 20")) << ipv4;
    EXPECT_TRUE(holds(ipv4, "172.16.0.0/12 proto 88 scope link metric 10")) << ipv4;
    EXPECT_TRUE(holds(routes("-4 route show table main"), lan_route));

    // With the last rule of this destination removed, no route to it may remain on the tunnel.
    EXPECT_EQ(err_code(call("remove_route", rule_call(first, 4) + "}")), 0);
    EXPECT_EQ(route_line(routes("-4 route show dev wgclient"), "172.16.0.0/12"), "");
}
