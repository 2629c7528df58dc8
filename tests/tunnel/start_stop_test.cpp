// start and stop through the host: the interface section and firewall zone
// they leave, the platform commands they start, and start's refusals.
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "routes/detached_commands.h"
#include "support/sandbox.h"
#include "tunnel_support.h"
#include "wg_client.h"

using namespace testing_support;
using namespace tunnel_test;

namespace {

// Position of the first log line holding text, or -1.
int log_position(const std::vector<std::string> &log, const std::string &text)
{
    // A line matches when it holds the text anywhere, and the first match wins, so comparing two
    // positions compares first occurrences.
    for (std::size_t at = 0; at < log.size(); ++at)
        if (log[at].find(text) != std::string::npos)
            return static_cast<int>(at);
    return -1;
}

// Names the group and peer that home_package puts into the WireGuard package.
const char start_home[] = R"j({"group_id":3,"peer_id":12})j";

// Every command the call started has run: the firewall's command line in
// its own order, the kill-switch reload and, unless the call said not to,
// the network reload. Waiting for all also keeps them from writing into a
// sandbox that is being removed.
void wait_for_tunnel_commands(const Sandbox &sandbox, const std::string &action,
                              bool network_reload = true)
{
    // This is the last command of the firewall's line, so once it is in the log the DNS setup and
    // the firewall reload should be there too. A failed ASSERT leaves just this helper; the
    // calling test goes on.
    ASSERT_TRUE(sandbox.wait_for_log("/usr/bin/clean_client_conntrack"));
    ASSERT_TRUE(sandbox.wait_for_log("/etc/init.d/killswitch reload"));
    if (network_reload) {
        ASSERT_TRUE(sandbox.wait_for_log("/etc/init.d/network reload"));
    }
    // Read after the waits, so that the positions below come from one finished log.
    std::vector<std::string> log = sandbox.fake_log();
    const int dns = log_position(log, "/usr/bin/setup_vpn_dns " + action + " wgclient");
    const int firewall = log_position(log, "/etc/init.d/firewall reload");
    const int conntrack = log_position(log, "/usr/bin/clean_client_conntrack");
    // The chain also proves that the commands are present. A missing one has position -1, which
    // fails here for the DNS line and can never be greater than the position before it: without a
    // firewall reload the next check compares -1 > 0.
    EXPECT_GE(dns, 0);
    EXPECT_GT(firewall, dns);
    EXPECT_GT(conntrack, firewall);
}

} // namespace

// The peer's masq and local_access choose the firewall file. The last row holds values that are
// neither "0" nor "1": '2' must not count as masquerading and 'yes' must not count as local
// access.
TEST(Start, WritesTheInterfaceAndTheZoneOfThePeer)
{
    struct Case {
        const char *peer_options;
        const char *firewall_file;
    } cases[] = {
        // A peer without `masq` is masqueraded: every peer is made with "1".
        {"", "firewall.started"},
        {"\toption masq '1'\n\toption local_access '0'\n", "firewall.started"},
        {"\toption masq '0'\n\toption local_access '1'\n", "firewall.local_access"},
        {"\toption masq '2'\n\toption local_access 'yes'\n", "firewall.no_masq"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.peer_options);
        Sandbox sandbox;
        sandbox.write("/etc/config/wireguard", home_package(sandbox, c.peer_options));
        Json answer = sandbox.call("start", start_home);
        EXPECT_EQ(dump_json(answer.get()), "{}");
        // The same file is expected for all rows: the two options of the peer must not reach the
        // interface section.
        EXPECT_EQ(sandbox.read("/etc/config/network"), fixture("tunnel/network.started"));
        EXPECT_EQ(sandbox.read("/etc/config/firewall"), fixture(std::string("tunnel/") + c.firewall_file));
        wait_for_tunnel_commands(sandbox, "up");
    }
}

TEST(Start, RestartOnAnotherPeerDropsThePreSetupScript)
{
    Sandbox sandbox;
    // The second peer has nothing but its group, which has to match the group_id of the call for
    // start to accept it.
    sandbox.write("/etc/config/wireguard",
                  home_package(sandbox) + "\nconfig peers 'peer_13'\n\toption group_id '3'\n");
    // The interface starts out enabled on peer 12 with a script set, so the call below has both a
    // peer to change and a script to drop.
    add_interface(sandbox, "\toption proto 'wgclient'\n\toption config 'peer_12'\n"
                           "\toption disabled '0'\n\toption pre_setup_script '/tmp/once.sh'\n");
    Json answer = sandbox.call("start", R"j({"group_id":3,"peer_id":13})j");
    EXPECT_EQ(dump_json(answer.get()), "{}");
    EXPECT_EQ(stored("network.wgclient.config"), "peer_13");
    EXPECT_EQ(stored("network.wgclient.disabled"), "0");
    // stored answers an empty text for a missing option, so this holds once the script is gone
    // from the section.
    EXPECT_EQ(stored("network.wgclient.pre_setup_script"), "");
    wait_for_tunnel_commands(sandbox, "up");
}

// A reload of networking rebuilds only an interface whose own section
// changed. A start that leaves network.wgclient as it was (the same peer,
// already enabled) brings the interface down and up through the bus, so
// that an edit of the peer takes effect.
TEST(Start, OnTheRunningPeerBringsTheInterfaceDownAndUp)
{
    // Made before the first call can start a command, and used for all the rows.
    DetachedCommands commands;
    const char enabled_on_home[] = "\toption proto 'wgclient'\n\toption config 'peer_12'\n"
                                   "\toption disabled '0'\n";
    // Down has to come before up; the comparison at the end of the loop covers the order as well
    // as the number of calls.
    const std::vector<std::string> down_and_up = {"ubus call network.interface.wgclient down",
                                                  "ubus call network.interface.wgclient up"};
    // The first row is the one that restarts. Each of the others departs from it in one point,
    // such as the peer, the protocol, the disabled switch or the flag in the call, and that one
    // point must be enough to keep the bus calls away.
    struct Case {
        const char *name;
        std::string interface;  // "": no section
        const char *params;
        bool restarted;
    } cases[] = {
        {"the same peer, enabled", enabled_on_home, start_home, true},
        {"networking not to be reloaded", enabled_on_home,
         R"j({"group_id":3,"peer_id":12,"not_reload_network":true})j", false},
        {"the same peer, stopped",
         "\toption proto 'wgclient'\n\toption config 'peer_12'\n\toption disabled '1'\n",
         start_home, false},
        {"another peer",
         "\toption proto 'wgclient'\n\toption config 'peer_13'\n\toption disabled '0'\n",
         start_home, false},
        {"another protocol",
         "\toption proto 'static'\n\toption config 'peer_12'\n\toption disabled '0'\n",
         start_home, false},
        // Dropping the script changes the section: the reload rebuilds.
        {"a setup script to drop",
         std::string(enabled_on_home) + "\toption pre_setup_script '/tmp/once.sh'\n", start_home,
         false},
        {"never started", "", start_home, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox sandbox;
        sandbox.write("/etc/config/wireguard", home_package(sandbox));
        if (!c.interface.empty())
            add_interface(sandbox, c.interface);
        Json answer = sandbox.call("start", c.params);
        EXPECT_EQ(dump_json(answer.get()), "{}");
        // Most rows expect that no bus call was made, and waiting for some line cannot show that.
        // The log may be judged only when everything that was started has finished.
        ASSERT_TRUE(commands.wait_all());
        std::vector<std::string> bus_calls;
        // Keeps the calls that act on an interface and leaves out the other commands that start
        // logs, among them other bus calls.
        for (const std::string &line : sandbox.fake_log())
            if (line.rfind("ubus call network.interface", 0) == 0)
                bus_calls.push_back(line);
        EXPECT_EQ(bus_calls, c.restarted ? down_and_up : std::vector<std::string>());
    }
}

TEST(Start, CompanionRefreshRunsBeforeEverythingElse)
{
    Sandbox sandbox;
    // The group's name is all that differs from a plain start, so it is what brings the refresh
    // about. The 6 characters replaced are the name Home with its two quotes.
    std::string package = home_package(sandbox);
    package.replace(package.find("'Home'"), 6, "'PIA'");
    sandbox.write("/etc/config/wireguard", package);
    sandbox.call("start", start_home);
    wait_for_tunnel_commands(sandbox, "up");
    // Taken after the other commands have run, so a first place in this log means that the refresh
    // really came before them.
    std::vector<std::string> log = sandbox.fake_log();
    // Stops the test on an empty log, where reading its first line would be undefined.
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0], "ubus call qx-session call {\"module\":\"wg_client\",\"func\":"
                      "\"update_provider_config\",\"params\":{\"group_id\":3, \"peer_id\":12, "
                      "\"update_all\":false}}");
}

TEST(Start, NotReloadNetworkStillRunsTheFirewallCommands)
{
    Sandbox sandbox;
    sandbox.write("/etc/config/wireguard", home_package(sandbox));
    // The flag is the one difference from a plain start; group and peer are the usual ones.
    Json answer = sandbox.call("start", R"j({"group_id":3,"peer_id":12,"not_reload_network":true})j");
    EXPECT_EQ(dump_json(answer.get()), "{}");
    // The same file as after a start with a reload: the flag holds back the command, not the
    // change of the section.
    EXPECT_EQ(sandbox.read("/etc/config/network"), fixture("tunnel/network.started"));
    wait_for_tunnel_commands(sandbox, "up", false);
    // The reload would have been started right after the firewall line; a
    // while after that line ran, none has come.
    EXPECT_FALSE(sandbox.wait_for_log("/etc/init.d/network", 300));
}

// Each row must be refused with its own code and leave both configuration files and the command
// log as they were. Rows with two reasons for a refusal also fix which one is told: without both
// the wg tool and the package, the answer is 20001018, the code of the missing tool.
TEST(Start, RefusalsChangeNothing)
{
    using Setup = std::function<void(const Sandbox &)>;
    const Setup none = [](const Sandbox &) {};
    // Turns OpenVPN on by clearing its disabled option in the network file that the sandbox comes
    // with.
    const Setup openvpn_on = [](const Sandbox &sandbox) {
        std::string network = sandbox.read("/etc/config/network");
        // The inner find goes to the OpenVPN section first, so that a '1' in an earlier section is
        // not taken. Three characters are the digit with its quotes.
        network.replace(network.find("'1'", network.find("'ovpnclient'")), 3, "'0'");
        sandbox.write("/etc/config/network", network);
    };
    // A number in a text, as in "peer_id":"12", is not a missing parameter: it gets 20001015, the
    // code of a peer that cannot be found, and not 20001011.
    struct Case {
        const char *name;
        std::string params;
        Setup setup;
        long long code;
        bool with_wg_tool = true;
    } cases[] = {
        {"no params", "{}", none, 20001011},
        {"no peer_id", R"j({"group_id":3})j", none, 20001011},
        {"no group_id", R"j({"peer_id":12})j", none, 20001011},
        {"no wg tool", start_home, none, 20001018, false},
        {"no wg tool nor package", start_home,
         [](const Sandbox &sandbox) { sandbox.remove("/etc/config/wireguard"); }, 20001018, false},
        {"no package", start_home,
         [](const Sandbox &sandbox) { sandbox.remove("/etc/config/wireguard"); }, 20001014},
        {"openvpn on, proxy mode 0", start_home, openvpn_on, 20001029},
        {"openvpn on, no proxy mode", start_home,
         [&](const Sandbox &sandbox) {
             // An emptied policy file leaves the proxy mode unset, which must refuse the start
             // just as mode 0 does.
             openvpn_on(sandbox);
             sandbox.write("/etc/config/vpnpolicy", "");
         },
         20001029},
        {"peer of another group", R"j({"group_id":4,"peer_id":12})j", none, 20001015},
        {"missing peer", R"j({"group_id":3,"peer_id":99})j", none, 20001015},
        // A missing peer reads as group 0, but there is nothing to run on.
        {"missing peer, group 0", R"j({"group_id":0,"peer_id":99})j", none, 20001015},
        {"peer_id not a number", R"j({"group_id":3,"peer_id":"12"})j", none, 20001015},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox sandbox(Sandbox::Options{.fake_ip = true, .with_wg_tool = c.with_wg_tool});
        // Written before the row's setup runs, because some setups remove this package again.
        sandbox.write("/etc/config/wireguard", home_package(sandbox));
        c.setup(sandbox);
        // Taken after the setup, which may itself edit the network file. A copy from before it
        // would make the comparison fail for the OpenVPN rows.
        const std::string network = sandbox.read("/etc/config/network");
        const std::string firewall = sandbox.read("/etc/config/firewall");
        Json answer = sandbox.call("start", c.params);
        EXPECT_EQ(err_code(answer), c.code);
        EXPECT_EQ(sandbox.read("/etc/config/network"), network);
        EXPECT_EQ(sandbox.read("/etc/config/firewall"), firewall);
        // Refused before any command is started.
        EXPECT_TRUE(sandbox.fake_log().empty());
    }
}

// The other side of the OpenVPN refusals: modes 1 and 2 let an enabled OpenVPN be, and under mode
// 0 the start goes through when OpenVPN is disabled or has no section. It takes mode 0 and an
// enabled OpenVPN together to refuse.
TEST(Start, OpenVpnMayRunUnderTheProxyModes)
{
    struct Case {
        const char *proxy_mode;
        const char *openvpn_disabled;  // nullptr: no OpenVPN section
    } cases[] = {{"1", "0"}, {"2", "0"}, {"0", "1"}, {"0", nullptr}};
    for (const Case &c : cases) {
        // A std::string must not be made from a null pointer, so the row without a section is
        // traced as "-".
        SCOPED_TRACE(std::string(c.proxy_mode) + " " + (c.openvpn_disabled ? c.openvpn_disabled : "-"));
        Sandbox sandbox;
        sandbox.write("/etc/config/wireguard", home_package(sandbox));
        sandbox.write("/etc/config/vpnpolicy", std::string("config policy 'route_policy'\n"
                                                           "\toption proxy_mode '") +
                                                   c.proxy_mode + "'\n");
        // Built from nothing, because the sandbox's own network file has an OpenVPN section and
        // the nullptr row needs one without it.
        std::string network =
            "config interface 'lan'\n\toption proto 'static'\n";
        if (c.openvpn_disabled)
            network += std::string("config interface 'ovpnclient'\n\toption disabled '") +
                       c.openvpn_disabled + "'\n";
        sandbox.write("/etc/config/network", network);
        Json answer = sandbox.call("start", start_home);
        EXPECT_EQ(dump_json(answer.get()), "{}");
        // The network file written above has no wgclient section, so this also shows that start
        // made one.
        EXPECT_EQ(stored("network.wgclient.disabled"), "0");
        wait_for_tunnel_commands(sandbox, "up");
    }
}

// The network file can be read here and must still stay as it was, so the firewall has to be read
// before the interface is changed.
TEST(Start, AFirewallThatCannotBeReadRefusesTheStart)
{
    Sandbox sandbox;
    sandbox.write("/etc/config/wireguard", home_package(sandbox));
    const std::string broken = "config zone 'lan\n";  // a quote left open
    sandbox.write("/etc/config/firewall", broken);
    // Kept for the comparison after the call.
    const std::string network = sandbox.read("/etc/config/network");
    Json answer = sandbox.call("start", start_home);
    EXPECT_EQ(err_code(answer), 20001031);
    EXPECT_EQ(sandbox.read("/etc/config/firewall"), broken);
    // Refused before the interface was enabled: nothing to undo, nothing run.
    EXPECT_EQ(sandbox.read("/etc/config/network"), network);
    EXPECT_EQ(sandbox.fake_log(), std::vector<std::string>{});
}

// The counterpart of the test above: now the firewall file is good and must stay untouched because
// the network file cannot be read. Together they demand that both files are read before either is
// changed.
TEST(Start, AnInterfaceThatCannotBeReadRefusesTheStart)
{
    Sandbox sandbox;
    sandbox.write("/etc/config/wireguard", home_package(sandbox));
    // The quote after the name is left open, as in the firewall test, and the same code is
    // expected.
    const std::string broken = "config interface 'lan\n";
    sandbox.write("/etc/config/network", broken);
    const std::string firewall = sandbox.read("/etc/config/firewall");
    Json answer = sandbox.call("start", start_home);
    EXPECT_EQ(err_code(answer), 20001031);
    EXPECT_EQ(sandbox.read("/etc/config/network"), broken);
    EXPECT_EQ(sandbox.read("/etc/config/firewall"), firewall);
}

TEST(Stop, TakesTheTunnelDownAndKeepsLocalAccessForwarding)
{
    Sandbox sandbox;
    // Local access without masquerading, so that start leaves a forwarding in the firewall for
    // stop to keep.
    sandbox.write("/etc/config/wireguard",
                  home_package(sandbox, "\toption masq '0'\n\toption local_access '1'\n"));
    sandbox.call("start", start_home);
    // An ASSERT, because the comparison after stop says something only if start really left the
    // local access rules.
    ASSERT_EQ(sandbox.read("/etc/config/firewall"), fixture("tunnel/firewall.local_access"));
    wait_for_tunnel_commands(sandbox, "up");
    // start and stop both log a killswitch reload, a network reload and the connection cleanup.
    // Old lines would end the waits for stop too early.
    sandbox.clear_fake_log();
    // Put in place after start has finished, so that stop has a resolver file to remove.
    sandbox.write("/tmp/resolv.conf.d/resolv.conf.wg", "nameserver 10.7.0.1\n");

    Json answer = sandbox.call("stop");
    EXPECT_EQ(dump_json(answer.get()), "{}");
    EXPECT_EQ(stored("network.wgclient.disabled"), "1");
    // stop changes the switch but keeps the peer, so the interface still names the one that ran
    // last.
    EXPECT_EQ(stored("network.wgclient.config"), "peer_12");
    EXPECT_EQ(sandbox.read("/etc/config/firewall"), fixture("tunnel/firewall.stopped"));
    EXPECT_FALSE(sandbox.exists("/tmp/resolv.conf.d/resolv.conf.wg"));
    wait_for_tunnel_commands(sandbox, "down");
}

// A tunnel counts as stopped when disabled is '1', when the option is missing and when there is no
// interface section. In all three cases stop answers success.
TEST(Stop, AStoppedTunnelIsLeftAlone)
{
    struct Case {
        const char *name;
        const char *interface;  // nullptr: no interface section
    } cases[] = {
        {"disabled", "\toption config 'peer_12'\n\toption disabled '1'\n"},
        {"never started", "\toption config 'peer_12'\n"},
        {"no interface", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox sandbox;
        if (c.interface)
            add_interface(sandbox, c.interface);
        // The file is there to show how early stop gives up: it must still exist afterwards,
        // though stopping a running tunnel would have removed it.
        sandbox.write("/tmp/resolv.conf.d/resolv.conf.wg", "nameserver 10.7.0.1\n");
        const std::string network = sandbox.read("/etc/config/network");
        const std::string firewall = sandbox.read("/etc/config/firewall");
        Json answer = sandbox.call("stop");
        EXPECT_EQ(dump_json(answer.get()), "{}");
        EXPECT_EQ(sandbox.read("/etc/config/network"), network);
        EXPECT_EQ(sandbox.read("/etc/config/firewall"), firewall);
        EXPECT_TRUE(sandbox.exists("/tmp/resolv.conf.d/resolv.conf.wg"));
        // Nothing was started.
        EXPECT_TRUE(sandbox.fake_log().empty());
    }
}

TEST(Stop, ResolverFileLinkIsRemovedNotItsTarget)
{
    Sandbox sandbox;
    // No start is needed first: disabled '0' alone makes stop treat the tunnel as running.
    add_interface(sandbox, "\toption config 'peer_12'\n\toption disabled '0'\n");
    sandbox.write("/keep/resolv.conf", "nameserver 192.0.2.53\n");
    sandbox.shell("mkdir -p \"$WG_CLIENT_ROOT/tmp/resolv.conf.d\" && ln -s \"$WG_CLIENT_ROOT/keep/resolv.conf\" "
                  "\"$WG_CLIENT_ROOT/tmp/resolv.conf.d/resolv.conf.wg\"");
    // Without a link in place the check after stop would pass even if stop removed nothing.
    ASSERT_TRUE(sandbox.exists("/tmp/resolv.conf.d/resolv.conf.wg"));
    sandbox.call("stop", R"j({"not_reload_network":true})j");
    wait_for_tunnel_commands(sandbox, "down", false);
    EXPECT_FALSE(sandbox.exists("/tmp/resolv.conf.d/resolv.conf.wg"));
    // The target's text is compared, so emptying it through the link would be noticed as well as
    // deleting it.
    EXPECT_EQ(sandbox.read("/keep/resolv.conf"), "nameserver 192.0.2.53\n");
}

// Both a missing config and the value nil count as no peer. Setting the default also disables the
// tunnel, even one that was enabled: the nil row goes from '0' to '1'. A peer already named is
// kept together with its switch.
TEST(AddDefaultConfig, SetsThePeerOnlyWhenNoneIsConfigured)
{
    struct Case {
        const char *name;
        const char *interface;
        const char *config, *disabled;  // afterwards
    } cases[] = {
        {"config missing", "\toption proto 'wgclient'\n", "peer_5", "1"},
        {"config nil", "\toption config 'nil'\n\toption disabled '0'\n", "peer_5", "1"},
        {"config names a peer", "\toption config 'peer_9'\n\toption disabled '0'\n", "peer_9", "0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox sandbox;
        add_interface(sandbox, c.interface);
        // Leaving an existing peer alone is a success too, so 0 is expected in all the rows.
        EXPECT_EQ(add_default_config("peer_5"), 0);
        EXPECT_EQ(stored("network.wgclient.config"), c.config);
        EXPECT_EQ(stored("network.wgclient.disabled"), c.disabled);
    }
}
