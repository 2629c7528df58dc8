// Per-peer settings and the proxy switch: what set_setting stores, how it
// reaches the firewall zone and the live interface only while the tunnel
// runs on that very peer, what get_setting reads back, and set_proxy.
#include <algorithm>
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
using Method = int (*)(json_t *, json_t *);

// Both peers start with local access off and masquerading on, so turning either one over is a
// visible change. Only peer_5 has an MTU; the IPv6 test searches for that exact line to insert
// text before it, and std::string::insert throws if the line is not found.
const std::string peers = "\nconfig peers 'peer_5'\n\toption group_id '1'\n\toption name 'Home'\n"
                          "\toption local_access '0'\n\toption masq '1'\n\toption mtu '1380'\n"
                          "\nconfig peers 'peer_6'\n\toption group_id '1'\n\toption name 'Away'\n"
                          "\toption local_access '0'\n\toption masq '1'\n";
// The same options as peer_5's section in the text above, as a map. StoresThePeersSettings copies
// it and compares whole sections, so the two must be edited together.
const Options peer_5 = {{"group_id", "1"}, {"name", "Home"}, {"local_access", "0"},
                        {"masq", "1"},     {"mtu", "1380"}};

// What a successful set_setting logs in the table of ReachesTheRunningTunnelOnlyOnItsOwnPeer even
// when it names only the ids. Lines are compared exactly, so the space at the end of the second
// one counts.
const Lines firewall_reload = {"/etc/init.d/firewall reload", "/usr/bin/clean_client_conntrack "};

// A router with peers 5 and 6, the tunnel's zone and forwardings, and the
// tunnel stopped or running on one of the peers.
void set_up_router(const Sandbox &sandbox, int tunnel_peer, const char *disabled)
{
    // The three steps append to the sandbox's own package files instead of replacing them. A
    // second call on the same sandbox would therefore add the peers, the zone and the interface
    // section twice.
    add_package_text(sandbox, peers);
    sandbox.write("/etc/config/firewall",
                  sandbox.read("/etc/config/firewall") + fixture("settings/wgclient-zone"));
    set_tunnel(sandbox, tunnel_peer, disabled);
}

// Commands started detached run side by side: their lines are compared
// without their order.
Lines sorted(Lines lines)
{
    // The parameter is a copy, so the caller's list keeps its order. Duplicates stay in the
    // result, so a command that ran twice when it should have run once still fails the comparison.
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Keeps duplicates: zone_rebuilt with firewall_reload gives 3 + 2 = 5 lines, with the reload and
// the conntrack cleaning in there twice. The first list is taken by value, so a shared list can be
// reused in the next row.
Lines joined(Lines first, const Lines &second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

} // namespace

// The tunnel runs on peer 5, so a refused change that slipped through would show in a package file
// or in the command log. Rows with two faults pin the order of the checks: a missing id with a bad
// note answers 11, and an MTU of eight digits with a bad note answers 13, not 12.
TEST(SettingChecks, RefusedCallsChangeNothing)
{
    DetachedCommands commands;
    struct Case {
        Method method;
        std::string params;
        // The last digits of the error code, added to 20001000 at the check: 11 stands for
        // 20001011. The metric 4294967316 is 2^32 + 20, so a value cut to 32 bits would pass as 20
        // instead of being refused with 12.
        int expected;
    } cases[] = {
        {set_setting, R"({"peer_id":5,"note":"a;b"})", 11},
        {set_setting, R"({"group_id":1,"mtu":1400})", 11},
        {set_setting, R"j({"group_id":1,"peer_id":5,"local_access":true,"note":"$(id)"})j", 13},
        {set_setting, R"({"group_id":1,"peer_id":5,"mtu":12345678,"note":"a|b"})", 13},
        // Seven characters at most, sign included; the call stores nothing.
        {set_setting, R"({"group_id":1,"peer_id":5,"local_access":true,"default_metric":12345678})", 12},
        {set_setting, R"({"group_id":1,"peer_id":5,"default_metric":-1000000})", 12},
        // A metric the kernel keeps unsigned; one beyond int32 is not read as 0.
        {set_setting, R"({"group_id":1,"peer_id":5,"default_metric":-1})", 12},
        {set_setting, R"({"group_id":1,"peer_id":5,"default_metric":4294967316})", 12},
        {set_setting, R"({"group_id":1,"peer_id":5,"masq":false,"mtu":12345678})", 12},
        {set_setting, R"({"group_id":1,"peer_id":5,"mtu":-1000000})", 12},
        // An MTU the kernel cannot set: refused before the firewall changes.
        {set_setting, R"({"group_id":1,"peer_id":5,"local_access":true,"mtu":-1})", 12},
        {get_setting, R"({"peer_id":5})", 11},
        {get_setting, R"({"group_id":1})", 11},
        {set_proxy, R"({"group_id":1})", 12},
    };
    for (const Case &c : cases) {
        Sandbox sandbox;
        set_up_router(sandbox, 5, "0");
        // Taken after the set-up and compared as whole text, so even a rewrite that keeps the same
        // options but changes the layout counts as a change.
        const std::string wireguard = sandbox.read("/etc/config/wireguard");
        const std::string firewall = sandbox.read("/etc/config/firewall");
        Json answer = sandbox.call_here(c.method, c.params);
        EXPECT_EQ(err_code(answer), 20001000 + c.expected) << c.params;
        // Has to come before the log is read: a detached command may still be running when the
        // call returns, and an empty log would then prove nothing.
        ASSERT_TRUE(commands.wait_all());
        EXPECT_EQ(sandbox.read("/etc/config/wireguard"), wireguard) << c.params;
        EXPECT_EQ(sandbox.read("/etc/config/firewall"), firewall) << c.params;
        EXPECT_TRUE(sandbox.fake_log().empty()) << c.params;
    }
}

// The tunnel is stopped here, so the cases look only at what is stored in peer_5's section.
// Strings are not converted: "yes" for local_access leaves it at 0, and "20" for default_metric
// stores 0.
TEST(SetSetting, StoresThePeersSettings)
{
    DetachedCommands commands;
    struct Case {
        std::string params;
        Options changes;
        // The changes map can only add or replace a key, so the removal of the MTU option needs a
        // flag of its own.
        bool mtu_removed;
    } cases[] = {
        {"", {}, false},
        {R"(,"local_access":true)", {{"local_access", "1"}}, false},
        {R"(,"local_access":"yes","masq":false)", {{"masq", "0"}}, false},
        {R"(,"masq":true,"default_metric":20)", {{"default_metric", "20"}}, false},
        {R"(,"default_metric":9999999,"mtu":65535)",
         {{"default_metric", "9999999"}, {"mtu", "65535"}}, false},
        {R"(,"mtu":1400)", {{"mtu", "1400"}}, false},
        // Another type reads as 0, as every integer param does.
        {R"(,"default_metric":"20","mtu":"1400")", {{"default_metric", "0"}}, true},
        // 0 is the default: the peer keeps no MTU of its own.
        {R"(,"mtu":0)", {}, true},
    };
    for (const Case &c : cases) {
        Sandbox sandbox;
        set_up_router(sandbox, 5, "1");
        // Each non-empty piece of params brings its own leading comma, so the empty one still
        // gives valid JSON with just the two ids.
        Json answer = sandbox.call_here(set_setting, R"({"group_id":1,"peer_id":5)" + c.params + "}");
        ASSERT_EQ(err_code(answer), 0) << c.params;
        // Starting from the full section means that options the call did not name must survive.
        // With "mtu":1400 the expected map is peer_5 with 1400 in place of 1380 and nothing else
        // different.
        Options expected = peer_5;
        for (const auto &[key, value] : c.changes)
            expected[key] = value;
        if (c.mtu_removed)
            expected.erase("mtu");
        EXPECT_EQ(section_options(sandbox, "wireguard.peer_5"), expected) << c.params;
    }
    // One wait after the loop is enough, since no case here reads the command log.
    ASSERT_TRUE(commands.wait_all());
}

// IPv6 needs an MTU of 1280 at least; the peer uses IPv6 by the rule the
// protocol handler builds the device by.
TEST(SetSetting, AnMtuBelow1280IsRefusedForAPeerUsingIPv6)
{
    DetachedCommands commands;
    // The limit applies only when the global switch and the peer's own option are both "1"; an
    // absent option or "yes" counts as off, and 1279 then passes. An MTU of 0 passes even with
    // IPv6 on, because it removes the peer's own value instead of setting a low one.
    struct Case {
        const char *ipv6_switch;
        const char *ipv6_enable;  // nullptr: no option
        int mtu;
        int expected;
    } cases[] = {
        {"1", "1", 1279, 12},
        {"1", "1", 1280, 0},
        {"1", "1", 0, 0},
        {"0", "1", 1279, 0},
        {"1", "0", 1279, 0},
        {"1", nullptr, 1279, 0},
        {"1", "yes", 1279, 0},
    };
    for (const Case &c : cases) {
        const std::string what = std::string("switch ") + c.ipv6_switch + ", ipv6_enable " +
                                 (c.ipv6_enable ? c.ipv6_enable : "absent") + ", mtu " +
                                 std::to_string(c.mtu);
        Sandbox sandbox;
        set_up_router(sandbox, 5, "0");
        std::string package = sandbox.read("/etc/config/wireguard");
        // Puts the option inside peer_5's section, just before its MTU line, which peer_6 does not
        // have. With nullptr the package stays as it was, which is the case of the absent option.
        if (c.ipv6_enable)
            package.insert(package.find("\toption mtu '1380'\n"),
                           std::string("\toption ipv6_enable '") + c.ipv6_enable + "'\n");
        sandbox.write("/etc/config/wireguard", package);
        sandbox.write("/etc/config/qxipv6",
                      std::string("config globals 'globals'\n\toption enabled '") + c.ipv6_switch +
                          "'\n");
        // Read again after the write, so the inserted ipv6_enable line belongs to the state a
        // refused call must leave alone.
        const std::string before = sandbox.read("/etc/config/wireguard");
        Json answer = sandbox.call_here(
            set_setting, R"({"group_id":1,"peer_id":5,"mtu":)" + std::to_string(c.mtu) + "}");
        ASSERT_TRUE(commands.wait_all());
        // Success is plain 0, so the base 20001000 is added only when an error is expected.
        EXPECT_EQ(err_code(answer), c.expected ? 20001000 + c.expected : 0) << what;
        // Accepted calls are left out: they replace or remove the MTU of 1380, and with the tunnel
        // running on this peer they also run commands.
        if (c.expected) {
            EXPECT_EQ(sandbox.read("/etc/config/wireguard"), before) << what;
            EXPECT_TRUE(sandbox.fake_log().empty()) << what;
        }
    }
}

// Rule 1 has no metric and gets 20, rule 2 keeps its own 5, rule 3 belongs to peer 6 and stays
// without one, and rule 4 shows that a route_flag of 6 is filled just like 4.
TEST(SetSetting, DefaultMetricFillsOnlyRulesWithoutOne)
{
    DetachedCommands commands;
    Sandbox sandbox;
    set_up_router(sandbox, 5, "1");
    add_package_text(sandbox,
                     rule_text(1, "\toption peer_id '5'\n\toption route_flag '4'\n") +
                         rule_text(2, "\toption peer_id '5'\n\toption route_flag '4'\n"
                                      "\toption metric '5'\n") +
                         rule_text(3, "\toption peer_id '6'\n\toption route_flag '4'\n") +
                         rule_text(4, "\toption peer_id '5'\n\toption route_flag '6'\n"));
    Json answer = sandbox.call_here(set_setting, R"({"group_id":1,"peer_id":5,"default_metric":20})");
    ASSERT_EQ(err_code(answer), 0);
    // Indexed by rule number minus one; nullptr means the rule must still have no metric option at
    // all.
    const char *expected[] = {"20", "5", nullptr, "20"};
    for (int rule = 1; rule <= 4; ++rule) {
        Options options = section_options(sandbox, "wireguard.rule_" + std::to_string(rule));
        const char *want = expected[rule - 1];
        // The absent case asks count, because operator[] would add the key to the map and hide
        // whether the option was there. In the other case a missing metric reads as an empty
        // string and fails the comparison.
        if (want)
            EXPECT_EQ(options["metric"], want) << "rule_" << rule;
        else
            EXPECT_EQ(options.count("metric"), 0u) << "rule_" << rule;
    }
    ASSERT_TRUE(commands.wait_all());
}

// The zone and the live interface follow a setting only while the tunnel
// runs on the peer that changed; with the tunnel stopped the zone keeps its
// masquerading in step and the next start does the rest.
TEST(SetSetting, ReachesTheRunningTunnelOnlyOnItsOwnPeer)
{
    DetachedCommands commands;
    // Logged in addition to firewall_reload when a change of local access or masquerading reaches
    // the running tunnel, so those rows expect the firewall reload twice.
    const Lines zone_rebuilt = {"/usr/bin/setup_vpn_dns up wgclient", "/etc/init.d/firewall reload",
                                "/usr/bin/clean_client_conntrack "};
    // firewall.wgclient as the zone fixture holds it.
    const Options zone = {{"name", "wgclient"}, {"forward", "DROP"},  {"output", "ACCEPT"},
                          {"mtu_fix", "1"},     {"network", "wgclient"}, {"enabled", "1"},
                          {"input", "DROP"},    {"masq", "1"},        {"masq6", "1"}};
    // The call always changes peer 5, while tunnel_peer says where the tunnel points. The MTU rows
    // leave the firewall file alone; on the running peer they set the live interface instead, and
    // an MTU of 0 sets it to 1420 there although the package keeps no MTU for the peer.
    struct Case {
        const char *name;
        int tunnel_peer;
        const char *disabled;
        std::string params;
        Options zone_changes;     // empty with firewall_kept
        Options lan_forwarding;   // expected firewall.wgclient2lan, unless firewall_kept
        bool firewall_kept;
        Lines log;
    } cases[] = {
        {"stopped, local access", 5, "1", R"("local_access":true)", {}, {}, true, firewall_reload},
        {"stopped, masq off", 5, "1", R"("masq":false)", {{"masq", "0"}, {"masq6", "0"}},
         {{"enabled", "0"}}, false, firewall_reload},
        {"stopped, mtu", 5, "1", R"("mtu":1400)", {}, {}, true, firewall_reload},
        {"only the ids", 5, "0", "", {}, {}, true, firewall_reload},
        {"running, local access on", 5, "0", R"("local_access":true)", {{"input", "ACCEPT"}},
         {{"src", "wgclient"}, {"dest", "lan"}, {"enabled", "1"}}, false,
         joined(zone_rebuilt, firewall_reload)},
        {"running, masq off", 5, "0", R"("masq":false)", {{"masq", "0"}, {"masq6", "0"}},
         {{"enabled", "0"}}, false, joined(zone_rebuilt, firewall_reload)},
        {"running, mtu default", 5, "0", R"("mtu":0)", {}, {}, true,
         joined(firewall_reload, {"ip link set wgclient mtu 1420", "/etc/init.d/network reload"})},
        {"running, mtu", 5, "0", R"("mtu":1400)", {}, {}, true,
         joined(firewall_reload, {"ip link set wgclient mtu 1400", "/etc/init.d/network reload"})},
        {"other peer running, local access", 6, "0", R"("local_access":true)", {}, {}, true,
         firewall_reload},
        {"other peer running, masq off", 6, "0", R"("masq":false)", {}, {}, true, firewall_reload},
        {"other peer running, mtu", 6, "0", R"("mtu":1400)", {}, {}, true, firewall_reload},
    };
    for (const Case &c : cases) {
        Sandbox sandbox;
        set_up_router(sandbox, c.tunnel_peer, c.disabled);
        const std::string firewall = sandbox.read("/etc/config/firewall");
        // The comma is added only when there is something to follow it, so the row with only the
        // ids sends valid JSON.
        const std::string params = R"({"group_id":1,"peer_id":5)" +
                                   (c.params.empty() ? "" : "," + c.params) + "}";
        Json answer = sandbox.call_here(set_setting, params);
        ASSERT_EQ(err_code(answer), 0) << c.name;
        ASSERT_TRUE(commands.wait_all());
        // A kept firewall is compared as whole text, while a changed one is compared by the two
        // sections concerned. The forwarding is matched as a whole: where only enabled '0' is
        // expected, a src or dest option would fail the row.
        if (c.firewall_kept) {
            EXPECT_EQ(sandbox.read("/etc/config/firewall"), firewall) << c.name;
        } else {
            Options expected_zone = zone;
            for (const auto &[key, value] : c.zone_changes)
                expected_zone[key] = value;
            EXPECT_EQ(section_options(sandbox, "firewall.wgclient"), expected_zone) << c.name;
            EXPECT_EQ(section_options(sandbox, "firewall.wgclient2lan"), c.lan_forwarding) << c.name;
        }
        EXPECT_EQ(sorted(sandbox.fake_log()), sorted(c.log)) << c.name;
    }
}

// The zone fixture is not added here, so the call has to make the section itself. Local access is
// switched on in the same call, yet no input option may appear, because that part waits for the
// tunnel to start.
TEST(SetSetting, StoppedTunnelWithoutZoneGetsOneForItsMasquerading)
{
    DetachedCommands commands;
    Sandbox sandbox;
    add_package_text(sandbox, peers);
    set_tunnel(sandbox, 5, "1");
    Json answer =
        sandbox.call_here(set_setting, R"({"group_id":1,"peer_id":5,"local_access":true,"masq":false})");
    ASSERT_EQ(err_code(answer), 0);
    EXPECT_EQ(section_type(sandbox, "firewall.wgclient"), "zone");
    // The parentheses around the map keep the preprocessor from taking the commas inside its
    // braces for separators of macro arguments.
    EXPECT_EQ(section_options(sandbox, "firewall.wgclient"), (Options{{"masq", "0"}, {"masq6", "0"}}));
    ASSERT_TRUE(commands.wait_all());
}

// The answer is compared as text, so the order of its members is checked too. Reading is more
// lenient than storing: a metric of -5 in the file comes back as it is, while set_setting refuses
// negative ones. For masq, '2' reads as on and 'yes' as off.
TEST(GetSetting, ReadsThePeersSettingsBack)
{
    struct Case {
        std::string options;
        const char *expected;
    } cases[] = {
        {"\toption local_access '1'\n\toption masq '0'\n\toption default_metric '20'\n"
         "\toption mtu '1400'\n",
         R"({"local_access":true,"default_metric":20,"masq":false,"mtu":1400})"},
        // Masquerading is on unless turned off; no MTU, no key.
        {"", R"({"local_access":false,"default_metric":0,"masq":true})"},
        {"\toption local_access 'yes'\n\toption masq 'yes'\n",
         R"({"local_access":false,"default_metric":0,"masq":false})"},
        {"\toption masq '2'\n\toption default_metric '-5'\n",
         R"({"local_access":false,"default_metric":-5,"masq":true})"},
    };
    for (const Case &c : cases) {
        Sandbox sandbox;
        // The section holds only the options under test. It has no group_id, so get_setting must
        // answer for peer 5 without finding group 1 named there.
        add_package_text(sandbox, "\nconfig peers 'peer_5'\n" + c.options);
        Json answer = sandbox.call_here(get_setting, R"({"group_id":1,"peer_id":5})");
        EXPECT_EQ(dump_json(answer.get()), c.expected) << c.options;
    }
}

// The tunnel runs on peer 6, so the new values for peer 5 are stored without touching the live
// interface. None of the four values matches the set-up, so an answer from the old section would
// fail.
TEST(GetSetting, AnswersWhatSetSettingStored)
{
    DetachedCommands commands;
    Sandbox sandbox;
    set_up_router(sandbox, 6, "0");
    ASSERT_EQ(err_code(sandbox.call_here(
                  set_setting, R"({"group_id":1,"peer_id":5,"local_access":true,"masq":false,)"
                               R"("default_metric":7,"mtu":1300})")),
              0);
    Json answer = sandbox.call_here(get_setting, R"({"group_id":1,"peer_id":5})");
    EXPECT_EQ(dump_json(answer.get()),
              R"({"local_access":true,"default_metric":7,"masq":false,"mtu":1300})");
    ASSERT_TRUE(commands.wait_all());
}

// Only JSON true switches the proxy on; the number 1 and the string "true" are accepted without an
// error but store 0.
TEST(SetProxy, StoresTheSwitchAndRunsNothing)
{
    DetachedCommands commands;
    struct Case {
        const char *params;
        const char *stored;
    } cases[] = {
        {R"({"enable":true})", "1"},
        {R"({"enable":false})", "0"},
        {R"({"enable":1})", "0"},
        {R"({"enable":"true"})", "0"},
    };
    for (const Case &c : cases) {
        Sandbox sandbox;
        // The switch starts at the opposite of the expected value, so a call that stored nothing
        // would fail. The file is replaced as a whole, which leaves the global section alone in
        // it.
        sandbox.write("/etc/config/wireguard", "\nconfig global 'global'\n\toption global_proxy '"
                                               + std::string(c.stored[0] == '1' ? "0" : "1") + "'\n");
        Json answer = sandbox.call_here(set_proxy, c.params);
        ASSERT_EQ(err_code(answer), 0) << c.params;
        EXPECT_EQ(section_options(sandbox, "wireguard.global"), (Options{{"global_proxy", c.stored}}))
            << c.params;
        ASSERT_TRUE(commands.wait_all());
        EXPECT_TRUE(sandbox.fake_log().empty());
    }
}

// Nowhere to keep the switch, or a package that cannot be written: 30,
// and nothing of the change is applied.
TEST(SettingSaves, FailureAnswersSaveFailed)
{
    DetachedCommands commands;
    {
        // The package can be written here but has no global section. set_proxy must answer 30 and
        // must not create the section.
        Sandbox sandbox;
        sandbox.write("/etc/config/wireguard", "\nconfig peers 'peer_5'\n");
        Json answer = sandbox.call_here(set_proxy, R"({"enable":true})");
        EXPECT_EQ(err_code(answer), 20001030);
        EXPECT_EQ(section_type(sandbox, "wireguard.global"), "");
    }
    struct Case {
        Method method;
        const char *params;
    } cases[] = {
        {set_setting, R"({"group_id":1,"peer_id":5,"local_access":true,"mtu":1400})"},
        {set_setting, R"({"group_id":1,"peer_id":5,"masq":false})"},
        {set_proxy, R"({"enable":true})"},
    };
    // The tunnel runs on peer 5, so either set_setting row would reach the firewall and run
    // commands if its save went through.
    for (const Case &c : cases) {
        Sandbox sandbox;
        set_up_router(sandbox, 5, "0");
        const std::string wireguard = sandbox.read("/etc/config/wireguard");
        const std::string firewall = sandbox.read("/etc/config/firewall");
        // The file size limit ends when the helper returns, so it covers the call alone and not
        // the wait and the reads that follow. The texts to compare with were read before it.
        Json answer = call_while_writes_fail(sandbox, c.method, c.params);
        EXPECT_EQ(err_code(answer), 20001030) << c.params;
        ASSERT_TRUE(commands.wait_all());
        EXPECT_EQ(sandbox.read("/etc/config/wireguard"), wireguard) << c.params;
        EXPECT_EQ(sandbox.read("/etc/config/firewall"), firewall) << c.params;
        EXPECT_TRUE(sandbox.fake_log().empty()) << c.params;
    }
}
