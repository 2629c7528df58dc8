// get_route_list answers a peer's rules by family; remove_route takes the
// caller's own rule away and, while the tunnel is enabled, its live route.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "routes/detached_commands.h"
#include "routes/test_root.h"
#include "support/package_view.h"
#include "support/sandbox.h"
#include "wg_client.h"

using namespace testing_support;

namespace {

using Lines = std::vector<std::string>;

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
    EXPECT_EQ(dump_json(answer.get()),
              R"({"ipv4_route_rules":[)"
              R"({"rule_id":12,"dest":"10.0.0.0/8","gateway":"","scope":"link"},)"
              R"({"rule_id":44,"dest":"/","gateway":"","scope":"","metric":0}],)"
              R"("ipv6_route_rules":[)"
              R"({"rule_id":3,"dest":"2001:db8:1::/48","gateway":"fe80::1","scope":"global",)"
              R"("metric":4294967295,"mtu":1280}]})");
}

TEST(GetRouteList, PeerWithoutRulesAnswersTwoEmptyLists)
{
    Sandbox sandbox;
    add_package_text(sandbox, rule_text(7, rule_options("6", "4", "10.66.0.0", "16")));
    Json answer = sandbox.call_here(get_route_list, R"({"group_id":1,"peer_id":5})");
    EXPECT_EQ(dump_json(answer.get()), R"({"ipv4_route_rules":[],"ipv6_route_rules":[]})");
}

TEST(RemoveRoute, TakesTheCallersRuleAndItsLiveRoute)
{
    DetachedCommands commands;
    struct Case {
        std::string rule;
        std::string params;
        const char *disabled;
        bool removed;
        Lines expected;
    } cases[] = {
        {rule_options("5", "4", "10.0.0.0", "8"), R"("peer_id":5,"route_flag":4)", "0", true,
         {"ip route del 10.0.0.0/8 dev wgclient"}},
        {rule_options("5", "4", "0.0.0.0", "0"), R"("peer_id":5,"route_flag":4)", "0", true,
         {"ip route del 0.0.0.0/0 dev wgclient table 8000"}},
        // The call's family picks the command; IPv6 names no table.
        {rule_options("5", "4", "0.0.0.0", "0"), R"("peer_id":5,"route_flag":6)", "0", true,
         {"ip -6 route del 0.0.0.0/0 dev wgclient"}},
        {rule_options("5", "6", "2001:db8:1::", "48"), R"("peer_id":5,"route_flag":6)", "0", true,
         {"ip -6 route del 2001:db8:1::/48 dev wgclient"}},
        // Stored text stays one word: "#" starts no comment, a quote closes nothing.
        {rule_options("5", "4", "default dev eth0 #", "0"), R"("peer_id":5,"route_flag":4)", "0",
         true, {"ip route del default dev eth0 #/0 dev wgclient"}},
        {rule_options("5", "4", R"(x'\'' '\''y)", "8"), R"("peer_id":5,"route_flag":4)", "0", true,
         {"ip route del x' 'y/8 dev wgclient"}},
        {rule_options("5", "4", "10.0.0.0", "8"), R"("peer_id":5,"route_flag":4)", "1", true, {}},
        // Another peer's rule keeps its section and its live route.
        {rule_options("6", "4", "10.0.0.0", "8"), R"("peer_id":5,"route_flag":4)", "0", false, {}},
    };
    for (const Case &c : cases) {
        Sandbox sandbox;
        set_tunnel(sandbox, 5, c.disabled);
        add_package_text(sandbox, rule_text(1, c.rule) +
                                      rule_text(2, rule_options("5", "4", "10.2.0.0", "16")));
        Json answer = sandbox.call_here(remove_route, R"({"group_id":1,"rule_id":1,)" + c.params + "}");
        EXPECT_EQ(err_code(answer), 0) << c.rule;
        ASSERT_TRUE(commands.wait_all());
        EXPECT_EQ(sandbox.fake_log(), c.expected) << c.rule << c.params;
        EXPECT_EQ(section_type(sandbox, "wireguard.rule_1").empty(), c.removed) << c.rule;
        EXPECT_EQ(section_type(sandbox, "wireguard.rule_2"), "route_rules");
    }
}

TEST(RemoveRoute, MissingRuleIsSuccessWithoutCommand)
{
    DetachedCommands commands;
    Sandbox sandbox;
    set_tunnel(sandbox, 0, "0");
    const std::string before = sandbox.read("/etc/config/wireguard");
    Json answer = sandbox.call_here(remove_route,
                                    R"({"group_id":0,"peer_id":0,"route_flag":4,"rule_id":77})");
    EXPECT_EQ(err_code(answer), 0);
    ASSERT_TRUE(commands.wait_all());
    EXPECT_TRUE(sandbox.fake_log().empty());
    EXPECT_EQ(sandbox.read("/etc/config/wireguard"), before);
}
