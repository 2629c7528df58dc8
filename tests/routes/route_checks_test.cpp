// The checks every route method makes before it stores or runs anything:
// missing params (11) before risky text (13) before values that would not
// read back whole (12), each in the order the method lists its params.
#include <string>

#include <gtest/gtest.h>

#include "routes/detached_commands.h"
#include "routes/test_root.h"
#include "support/sandbox.h"
#include "wg_client.h"

using namespace testing_support;

namespace {

using Method = int (*)(json_t *, json_t *);

// Calls the route methods inside the test process and checks what they answer, store and start.
// Refused calls and failed commits must leave the wireguard package byte for byte as it was and
// the fake tools' log empty; values at the edge of what fits must come back unchanged. Each case
// gets a new sandbox, so no earlier case can leave a rule or a log line behind. The log is read
// only after wait_all, because a command started by mistake might not have written its line yet.
struct Case {
    Method method;
    const char *name;
    std::string params;
    int expected;
};

// One character more than the 127 that ValuesThatJustFitAreStoredWhole expects to be accepted, so
// the two tests together fix the limit.
const std::string too_long_address(128, 'a');

std::vector<Case> refused_calls()
{
    // Both fragments come without braces, so a row can wrap them and append one more key, the one
    // under test.
    const std::string route = R"("group_id":1,"peer_id":5,"route_flag":4,"dest":"10.0.0.0/8")";
    const std::string rule = R"("group_id":1,"peer_id":5,"route_flag":4,"rule_id":1)";
    // Several numbers sit just past an edge. 4294968696 is 2^32 + 1400, which would pass as an MTU
    // of 1400 if cut to 32 bits; the metric 4294967296 is one above the largest accepted below,
    // and -2147483649 is one under the lowest 32-bit signed value. The $(reboot) row needs the raw
    // string delimiter j because its text contains a parenthesis followed by a quote, which would
    // end a plain raw string.
    return {
        {add_route, "add_route", "{}", 11},
        // The first missing key decides, even when later text is risky.
        {add_route, "add_route", R"({"peer_id":5,"route_flag":4,"dest":"10.0.0.0/8","gateway":"a;b"})", 11},
        {add_route, "add_route", R"({"group_id":1,"route_flag":4,"dest":"10.0.0.0/8"})", 11},
        {add_route, "add_route", R"({"group_id":1,"peer_id":5,"dest":"10.0.0.0/8"})", 11},
        {add_route, "add_route", R"({"group_id":1,"peer_id":5,"route_flag":4})", 11},
        {add_route, "add_route", R"({"group_id":1,"peer_id":5,"route_flag":4,"dest":8})", 11},
        {add_route, "add_route", "{" + route + R"j(,"gateway":"$(reboot)"})j", 13},
        {add_route, "add_route", "{" + route + R"(,"scope":"link`id`"})", 13},
        // Risky text is found before a value that does not fit.
        {add_route, "add_route", R"({"group_id":1,"peer_id":5,"route_flag":4,"dest":")" +
                                     too_long_address + R"(/8","gateway":"a|b"})", 13},
        {add_route, "add_route", R"({"group_id":1,"peer_id":5,"route_flag":4,"dest":")" +
                                     too_long_address + R"(/8"})", 12},
        {add_route, "add_route", R"({"group_id":1,"peer_id":5,"route_flag":4,"dest":"10.0.0.0/12345678"})", 12},
        {add_route, "add_route", "{" + route + R"(,"mtu":-1000000})", 12},
        {add_route, "add_route", "{" + route + R"(,"mtu":12345678})", 12},
        // An MTU the kernel cannot set; 0 stays the rule without one.
        {add_route, "add_route", "{" + route + R"(,"mtu":-1})", 12},
        {add_route, "add_route", "{" + route + R"(,"mtu":4294968696})", 12},
        {add_route, "add_route", "{" + route + R"(,"metric":4294967296})", 12},
        {add_route, "add_route", "{" + route + R"(,"metric":-2147483649})", 12},
        {set_route, "set_route", R"({"peer_id":5,"route_flag":4,"rule_id":1,"gateway":"a&b"})", 11},
        {set_route, "set_route", R"({"group_id":1,"route_flag":4,"rule_id":1})", 11},
        {set_route, "set_route", R"({"group_id":1,"peer_id":5,"rule_id":1})", 11},
        {set_route, "set_route", R"({"group_id":1,"peer_id":5,"route_flag":4})", 11},
        {set_route, "set_route", "{" + rule + R"(,"dest":"10.0.0.0/8>x"})", 13},
        {set_route, "set_route", "{" + rule + R"(,"dest":")" + too_long_address + R"(/8"})", 12},
        {set_route, "set_route", "{" + rule + R"(,"mtu":12345678})", 12},
        {set_route, "set_route", "{" + rule + R"(,"mtu":67})", 12},
        {remove_route, "remove_route", R"({"peer_id":5,"route_flag":4,"rule_id":1})", 11},
        {remove_route, "remove_route", R"({"group_id":1,"route_flag":4,"rule_id":1})", 11},
        {remove_route, "remove_route", R"({"group_id":1,"peer_id":5,"rule_id":1})", 11},
        {remove_route, "remove_route", R"({"group_id":1,"peer_id":5,"route_flag":4})", 11},
        {remove_route, "remove_route", "{" + rule + R"(,"note":"x;y"})", 13},
        {get_route_list, "get_route_list", R"({"peer_id":5})", 11},
        {get_route_list, "get_route_list", R"({"group_id":1})", 11},
    };
}

} // namespace

TEST(RouteChecks, RefusedCallsStoreNothingAndRunNothing)
{
    DetachedCommands commands;
    for (const Case &c : refused_calls()) {
        Sandbox sandbox;
        set_tunnel(sandbox, 5, "0");
        // A stored rule gives set_route and remove_route something to act on, so an unchanged file
        // shows that the check stopped them.
        add_package_text(sandbox, rule_text(1, "\toption peer_id '5'\n\toption route_flag '4'\n"
                                               "\toption dest '10.0.0.0'\n\toption mask '8'\n"));
        const std::string before = sandbox.read("/etc/config/wireguard");
        Json answer = sandbox.call_here(c.method, c.params);
        // The table holds only the last part of the code: 11 stands for 20001011.
        EXPECT_EQ(err_code(answer), 20001000 + c.expected) << c.name << " " << c.params;
        ASSERT_TRUE(commands.wait_all());
        EXPECT_EQ(sandbox.read("/etc/config/wireguard"), before) << c.name << " " << c.params;
        EXPECT_TRUE(sandbox.fake_log().empty()) << c.name << " " << c.params;
    }
}

TEST(RouteChecks, ValuesThatJustFitAreStoredWhole)
{
    DetachedCommands commands;
    Sandbox sandbox;
    // The longest accepted values are used together: 127 characters of address, seven of mask, and
    // 4294967295, which is 2^32 - 1, as metric.
    const std::string address(127, 'a');
    Json answer = sandbox.call_here(
        add_route, R"({"group_id":1,"peer_id":5,"route_flag":4,"dest":")" + address +
                       R"(/1234567","mtu":65535,"metric":4294967295})");
    ASSERT_EQ(err_code(answer), 0);
    Json list = sandbox.call_here(get_route_list, R"({"group_id":1,"peer_id":5})");
    json_t *rule = json_array_get(json_object_get(list.get(), "ipv4_route_rules"), 0);
    ASSERT_NE(rule, nullptr) << dump_json(list.get());
    // The package keeps address and mask as separate options, so this also checks that the list
    // joins them again without loss.
    EXPECT_EQ(json_string_value(json_object_get(rule, "dest")), address + "/1234567");
    EXPECT_EQ(json_integer_value(json_object_get(rule, "mtu")), 65535);
    EXPECT_EQ(json_integer_value(json_object_get(rule, "metric")), 4294967295LL);
}

// A package that cannot be written answers 30, keeps the old file, and
// starts no command for a change that did not happen.
TEST(RouteChecks, CommitThatFailsAnswersSaveFailed)
{
    DetachedCommands commands;
    // The parameters are valid in all three cases, so the failing write is the only reason left
    // for an error.
    const std::string rule = R"("group_id":1,"peer_id":5,"route_flag":4,"rule_id":1)";
    struct Failing {
        Method method;
        std::string params;
    } cases[] = {
        {add_route, R"({"group_id":1,"peer_id":5,"route_flag":4,"dest":"10.1.0.0/16"})"},
        {set_route, "{" + rule + R"(,"dest":"10.1.0.0/16"})"},
        {remove_route, "{" + rule + "}"},
    };
    for (const Failing &c : cases) {
        Sandbox sandbox;
        set_tunnel(sandbox, 5, "0");
        add_package_text(sandbox, rule_text(1, "\toption peer_id '5'\n\toption route_flag '4'\n"
                                               "\toption dest '10.0.0.0'\n\toption mask '8'\n"));
        const std::string before = sandbox.read("/etc/config/wireguard");
        Json answer = call_while_writes_fail(sandbox, c.method, c.params);
        // This is 20001000 + 30, built like the codes of the refused calls, but it comes from the
        // commit and not from a check of the parameters.
        EXPECT_EQ(err_code(answer), 20001030) << c.params;
        ASSERT_TRUE(commands.wait_all());
        EXPECT_EQ(sandbox.read("/etc/config/wireguard"), before) << c.params;
        EXPECT_TRUE(sandbox.fake_log().empty()) << c.params;
    }
}
