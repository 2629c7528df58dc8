// add_route and set_route: the options a rule is left with, and the
// live-route commands started while the tunnel is enabled.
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

// The section of the one rule a single add_route made.
std::string added_rule(const Sandbox &sandbox)
{
    std::vector<std::string> rules = sections_of_type(sandbox, "wireguard", "route_rules");
    return rules.size() == 1 ? rules.front() : "";
}

const std::string ipv4_rule = "\toption peer_id '5'\n\toption route_flag '4'\n"
                              "\toption dest '10.0.0.0'\n\toption mask '8'\n"
                              "\toption gateway '10.9.0.1'\n\toption metric '9'\n"
                              "\toption mtu '1400'\n\toption scope 'global'\n";
const Options ipv4_options = {{"peer_id", "5"}, {"route_flag", "4"},   {"dest", "10.0.0.0"},
                              {"mask", "8"},    {"gateway", "10.9.0.1"}, {"metric", "9"},
                              {"mtu", "1400"},  {"scope", "global"}};

} // namespace

TEST(AddRoute, StoresTheRuleAsGiven)
{
    DetachedCommands commands;
    const Options base = {{"peer_id", "5"}, {"route_flag", "4"}};
    struct Case {
        std::string params;
        Options expected;
    } cases[] = {
        {R"("route_flag":4,"dest":"10.0.0.0/8")",
         {{"dest", "10.0.0.0"}, {"mask", "8"}, {"scope", "link"}}},
        {R"("route_flag":4,"dest":"172.16.0.0/12","gateway":"10.9.0.1")",
         {{"dest", "172.16.0.0"}, {"mask", "12"}, {"gateway", "10.9.0.1"}, {"scope", "global"}}},
        {R"("route_flag":4,"dest":"172.16.0.0/12","gateway":"10.9.0.1","scope":"link")",
         {{"dest", "172.16.0.0"}, {"mask", "12"}, {"gateway", "10.9.0.1"}, {"scope", "link"}}},
        {R"("route_flag":6,"dest":"2001:db8:1::/48","metric":7,"mtu":1280)",
         {{"route_flag", "6"}, {"dest", "2001:db8:1::"}, {"mask", "48"}, {"metric", "7"},
          {"mtu", "1280"}, {"scope", "link"}}},
        {R"("route_flag":6,"dest":"::/0","gateway":"fe80::1","scope":"global")",
         {{"route_flag", "6"}, {"dest", "::"}, {"mask", "0"}, {"gateway", "fe80::1"},
          {"scope", "global"}}},
        // Without "/" there is no destination to store.
        {R"("route_flag":4,"dest":"10.0.0.0")", {{"scope", "link"}}},
        {R"("route_flag":4,"dest":"10.0.0.0/8","metric":-1)",
         {{"dest", "10.0.0.0"}, {"mask", "8"}, {"metric", "4294967295"}, {"scope", "link"}}},
        {R"("route_flag":4,"dest":"10.0.0.0/8","metric":3000000000)",
         {{"dest", "10.0.0.0"}, {"mask", "8"}, {"metric", "3000000000"}, {"scope", "link"}}},
        // Stored as given: no command line of the module holds it, and the
        // route-update script refuses it.
        {R"("route_flag":4,"dest":"default dev eth0 #/0")",
         {{"dest", "default dev eth0 #"}, {"mask", "0"}, {"scope", "link"}}},
    };
    for (const Case &c : cases) {
        Sandbox sandbox;
        Json answer = sandbox.call_here(add_route, R"({"group_id":1,"peer_id":5,)" + c.params + "}");
        ASSERT_EQ(err_code(answer), 0) << c.params;
        EXPECT_EQ(json_object_size(answer.get()), 0u) << dump_json(answer.get());
        Options expected = base;
        for (const auto &[key, value] : c.expected)
            expected[key] = value;
        EXPECT_EQ(section_options(sandbox, added_rule(sandbox)), expected) << c.params;
    }
    ASSERT_TRUE(commands.wait_all());
}

TEST(AddRoute, RunsTheRouteUpdateOnlyWhileTheTunnelIsEnabled)
{
    DetachedCommands commands;
    struct Case {
        const char *disabled;  // nullptr: no interface section
        std::string proxy_mode;
        Lines expected;
    } cases[] = {
        {"0", "0", {"route-update [wgclient] [0]"}},
        // The proxy mode is one quoted word whatever the other package holds.
        {"0", "1 $(id)", {"route-update [wgclient] [1 $(id)]"}},
        {"1", "0", {}},
        {nullptr, "0", {}},
    };
    for (const Case &c : cases) {
        Sandbox sandbox;
        log_route_updates(sandbox);
        if (c.disabled)
            set_tunnel(sandbox, 5, c.disabled);
        sandbox.write("/etc/config/vpnpolicy",
                      "\nconfig policy 'route_policy'\n\toption proxy_mode '" + c.proxy_mode + "'\n");
        Json answer = sandbox.call_here(
            add_route, R"({"group_id":1,"peer_id":5,"route_flag":4,"dest":"10.0.0.0/8"})");
        ASSERT_EQ(err_code(answer), 0);
        ASSERT_TRUE(commands.wait_all());
        EXPECT_EQ(sandbox.fake_log(), c.expected) << (c.disabled ? c.disabled : "no interface");
    }
}

TEST(SetRoute, EditsOnlyTheCallersRule)
{
    DetachedCommands commands;
    const std::string call = R"("group_id":1,"rule_id":1,)";
    struct Case {
        std::string params;
        Options expected;
    } cases[] = {
        // Left out, gateway, metric and mtu go; scope falls back to link.
        {R"("peer_id":5,"route_flag":4)",
         {{"peer_id", "5"}, {"route_flag", "4"}, {"dest", "10.0.0.0"}, {"mask", "8"},
          {"scope", "link"}}},
        {R"("peer_id":5,"route_flag":4,"dest":"10.1.0.0/16","gateway":"10.9.0.254","metric":3,"mtu":1300)",
         {{"peer_id", "5"}, {"route_flag", "4"}, {"dest", "10.1.0.0"}, {"mask", "16"},
          {"gateway", "10.9.0.254"}, {"metric", "3"}, {"mtu", "1300"}, {"scope", "global"}}},
        // A destination without "/" leaves the stored one.
        {R"("peer_id":5,"route_flag":4,"dest":"10.1.0.0","scope":"host","metric":-1)",
         {{"peer_id", "5"}, {"route_flag", "4"}, {"dest", "10.0.0.0"}, {"mask", "8"},
          {"metric", "4294967295"}, {"scope", "host"}}},
        // Another peer's rule, or the rule named with another family: unchanged.
        {R"("peer_id":6,"route_flag":4,"dest":"10.1.0.0/16")", ipv4_options},
        {R"("peer_id":5,"route_flag":6,"dest":"10.1.0.0/16")", ipv4_options},
    };
    for (const Case &c : cases) {
        Sandbox sandbox;
        add_package_text(sandbox, rule_text(1, ipv4_rule));
        Json answer = sandbox.call_here(set_route, "{" + call + c.params + "}");
        ASSERT_EQ(err_code(answer), 0) << c.params;
        EXPECT_EQ(section_options(sandbox, "wireguard.rule_1"), c.expected) << c.params;
    }
    ASSERT_TRUE(commands.wait_all());
}

TEST(SetRoute, MissingRuleIsNotMade)
{
    DetachedCommands commands;
    Sandbox sandbox;
    const std::string before = sandbox.read("/etc/config/wireguard");
    Json answer = sandbox.call_here(
        set_route, R"({"group_id":1,"peer_id":0,"route_flag":0,"rule_id":77,"dest":"10.0.0.0/8"})");
    EXPECT_EQ(err_code(answer), 0);
    EXPECT_EQ(sandbox.read("/etc/config/wireguard"), before);
    ASSERT_TRUE(commands.wait_all());
}

// While the tunnel is enabled the route-update script runs, and only it:
// it replaces the rule's route or removes the old one by its record. A
// deletion by destination could take another rule's route of the same
// destination.
TEST(SetRoute, RunsOnlyTheRouteUpdateWhileTheTunnelIsEnabled)
{
    DetachedCommands commands;
    const std::string update = "route-update [wgclient] [0]";
    struct Case {
        std::string rule;
        std::string params;
        const char *disabled;
        Lines expected;
    } cases[] = {
        {ipv4_rule, R"("peer_id":5,"route_flag":4,"metric":4)", "0", {update}},
        {"\toption peer_id '5'\n\toption route_flag '6'\n\toption dest '2001:db8:1::'\n"
         "\toption mask '48'\n",
         R"("peer_id":5,"route_flag":6,"metric":4)", "0", {update}},
        // Another peer's rule stays as it was; the update still brings the
        // running peer's routes in line.
        {ipv4_rule, R"("peer_id":6,"route_flag":4,"metric":4)", "0", {update}},
        {ipv4_rule, R"("peer_id":5,"route_flag":4,"metric":4)", "1", {}},
    };
    for (const Case &c : cases) {
        Sandbox sandbox;
        log_route_updates(sandbox);
        set_tunnel(sandbox, 5, c.disabled);
        add_package_text(sandbox, rule_text(1, c.rule));
        sandbox.write("/var/run/wgclient-routes.state",
                      "wgclient-routes 1\npeer 5\nroute rule_1 4 main 10.0.0.0/8 9 10.9.0.1\n", 0644);
        Json answer = sandbox.call_here(set_route, R"({"group_id":1,"rule_id":1,)" + c.params + "}");
        ASSERT_EQ(err_code(answer), 0) << c.params;
        ASSERT_TRUE(commands.wait_all());
        EXPECT_EQ(sandbox.fake_log(), c.expected) << c.rule << c.params;
    }
}
