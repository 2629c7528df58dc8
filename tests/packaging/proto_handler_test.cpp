// The wgclient protocol handler run for real by the shell, called by the
// netifd harness as netifd calls it, with `ip` and `wg` as logging stand-ins
// (no WireGuard device can exist here): the order of what it does, what wg
// setconf is given, the host dependencies, IPv6 by the platform's rule, keys
// never on a command line, failed setups retried, teardown.
#include <algorithm>
#include <functional>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "peer_fixtures.h"
#include "routes/detached_commands.h"
#include "shell_script.h"
#include "wg_client.h"

using namespace packaging_tests;
using testing_support::Sandbox;
using testing_support::source_path;

namespace {

using Lines = std::vector<std::string>;

const std::string route_update_path = "/etc/wireguard/scripts/wgclient-route-update.sh";
// What the bus would answer for the interface, kept as a file under the sandbox root. The tests
// read it after a setup, a failed setup and a teardown.
const std::string status_path = "/fake/ubus/network.interface.wgclient.status";

// Has neither end_point nor ipv6_enable, so each test appends the ones it needs. The text ends
// with a newline inside the section, which is what lets further option lines join it.
const std::string hand_peer = "config peers 'peer_7'\n"
                              "\toption private_key '" + client_key + "'\n"
                              "\toption public_key '" + server_key + "'\n"
                              "\toption address_v4 '10.0.0.2/32'\n"
                              "\toption address_v6 'fd00::2/64'\n";

// UCI gives an option to the last section opened above it, so the section to extend must come last
// in the text and end with a newline. To get two peers, extend each one first and then join the
// results.
std::string with_options(const std::string &section, const std::string &options)
{
    return section + options;
}

// An environment variable set for the length of a scope, then put back.
class ScopedVariable {
public:
    // Keeps the pointer to the name, not a copy, so the name must outlive the object; string
    // literals do. The value may be a temporary, since setenv copies it.
    ScopedVariable(const char *name, const std::string &value) : name_(name)
    {
        // Copied before setenv runs, because changing the environment can invalidate what getenv
        // returned.
        if (const char *old = std::getenv(name))
            saved_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable()
    {
        // A variable that was unset is removed again and not left as an empty one, as programs can
        // tell the two apart.
        if (saved_)
            ::setenv(name_, saved_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    // A copy would restore the variable a second time, perhaps after something else had set it.
    ScopedVariable(const ScopedVariable &) = delete;
    ScopedVariable &operator=(const ScopedVariable &) = delete;

private:
    const char *name_;
    // Without a value when the variable did not exist; a variable that was set but empty gives an
    // empty string here.
    std::optional<std::string> saved_;
};

// The parts may stand anywhere in the text and in any order, so this suits picking a few fields
// out of the status; use EXPECT_EQ where order matters.
bool holds_all(const std::string &text, std::initializer_list<std::string> parts)
{
    return std::all_of(parts.begin(), parts.end(),
                       [&](const std::string &part) { return text.find(part) != std::string::npos; });
}

// Runs once for each shell in the parameter list. googletest builds a new fixture for each test,
// so tests share no sandbox, but the cases of a table inside one test do: they must rewrite the
// files they depend on, clear the log and take the tunnel down before the next case.
class ProtoHandler : public testing::TestWithParam<const char *> {
protected:
    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp and the test body is not run, so nothing below can fail
        // for want of the shell.
        if (!shell_available(GetParam()))
            GTEST_SKIP() << GetParam() << " is not installed (scripts/setup-deps.sh)";
        install_uci(sandbox);
        // Installed as on a router: the handler finds its library under the root.
        sandbox.shell("cp -a " + quoted(source_path("packaging/openwrt/wg-client/files")) + "/. " +
                      quoted(sandbox.root()) + "/ && cp " +
                      quoted(source_path("tests/packaging/fakes/wg")) + " " +
                      quoted(sandbox.path("/bin/wg")));
        // The route-update script logs its arguments: it runs detached after
        // a setup and at once in a teardown.
        sandbox.write(route_update_path,
                      "#!/bin/sh\nprintf '%s\\n' \"route-update $*\" >>\"$WG_CLIENT_ROOT/fake.log\"\n",
                      0755);
        sandbox.write("/etc/config/vpnpolicy",
                      "config route_policy 'route_policy'\n\toption proxy_mode '2'\n");
        // Appended to what the network file already holds. Two of these lines are edited later by
        // sed: configure() swaps 'peer_7' for another section, and the reload test turns disabled
        // '0' into '1', so their spelling and quotes must stay as the patterns expect.
        sandbox.write("/etc/config/network", sandbox.read("/etc/config/network") +
                                                 "\nconfig interface 'wgclient'\n"
                                                 "\toption proto 'wgclient'\n"
                                                 "\toption config 'peer_7'\n"
                                                 "\toption disabled '0'\n");
        // On by default, so that a missing IPv6 address comes from the peer's own options unless a
        // case switches this off.
        ipv6_switch("1");
    }

    // Replaces the whole file. This is the platform's switch, apart from the peer's ipv6_enable:
    // the setup cases expect an IPv6 address only with both at '1'.
    void ipv6_switch(const std::string &value) const
    {
        sandbox.write("/etc/config/qxipv6", "config globals 'globals'\n\toption enabled '" + value + "'\n");
    }

    // Names the peer section the interface runs on, without touching the peers themselves. The
    // name goes unescaped into a sed replacement, so it must hold no slash, ampersand or quote;
    // names such as peer_2001 are fine.
    void configure(const std::string &peer_section) const
    {
        // sed has finished and its output is a complete string before the write begins, so the
        // file can be both source and target.
        sandbox.write("/etc/config/network",
                      sandbox.shell("sed \"s/option config '.*'/option config '" + peer_section + "'/\" " +
                                    quoted(sandbox.path("/etc/config/network"))));
    }

    // netifd's call of a harness command for wgclient.
    ScriptRun netifd(const std::string &command) const
    {
        return run_netifd(sandbox, GetParam(), command, "wgclient");
    }

    // The log without the route-update script's line after a setup, which
    // comes from a detached process at its own time.
    Lines ordered_log() const
    {
        Lines lines;
        // Only the line with the final 2 is dropped. A teardown logs "route-update wgclient"
        // without it, and that line stays, since it runs in step with the rest and its place is
        // part of what is tested.
        for (const std::string &line : sandbox.fake_log())
            if (line != "route-update wgclient 2")
                lines.push_back(line);
        return lines;
    }

    void expect_no_key_in_any_command_line() const
    {
        for (const std::string &line : sandbox.fake_log()) {
            // server_key is left out on purpose: it is the peer's public key and no secret.
            for (const std::string *key : {&client_key, &group_key, &shared_key})
                EXPECT_EQ(line.find(*key), std::string::npos) << line;
        }
    }

    Sandbox sandbox;
};

TEST_P(ProtoHandler, SetupBuildsTheTunnelFromThePeerSection)
{
    struct Case {
        const char *what;
        // The section that network.wgclient is made to name; it has to exist in sections below.
        std::string config;
        std::string sections;
        // The platform's switch; the last case sets it to "0" against a peer that asks for IPv6
        // and expects the IPv4 address alone.
        std::string ipv6_switch;
        // Written to /etc/hosts. Empty where the endpoint is already an address; the host name
        // case needs its entry for the name to resolve to 203.0.113.9.
        std::string hosts;
        // The whole log in order, less the detached route-update line, so an extra step fails the
        // case just as a missing one does.
        Lines log;
    } cases[] = {
        {"a provider peer on its group's key and addresses, IPv6 on, MTU, preshared key",
         "peer_2001",
         provider_group +
             "\nconfig peers 'peer_2001'\n"
             "\toption group_id '3'\n"
             "\toption public_key '" + server_key + "'\n"
             "\toption end_point '198.51.100.7:51820'\n"
             "\toption allowed_ips '0.0.0.0/0,::/0'\n"
             "\toption persistent_keepalive '25'\n"
             "\toption ipv6_enable '1'\n"
             "\toption mtu '1380'\n"
             "\toption preshared_key '" + shared_key + "'\n"
             "\toption presharedkey_enable '1'\n",
         "1", "",
         {"netifd setup wgclient",
          "ip link del dev wgclient",
          "ip link add dev wgclient type wireguard",
          "ip link set dev wgclient mtu 1380",
          "wg setconf wgclient /proc/self/fd/0",
          "wg show wgclient endpoints",
          "proto_add_host_dependency wgclient 198.51.100.7",
          "ip link set dev wgclient up",
          "proto_init_update wgclient 1",
          "proto_add_ipv4_address 10.64.1.2 32",
          "proto_add_ipv6_address fc00:bbbb::2 128",
          "proto_send_update wgclient",
          "netifd wgclient up",
          "hotplug iface ifup wgclient"}},
        {"a peer entered by hand: IPv6 off, MTU 0 (none), endpoint in brackets, two addresses",
         "peer_7",
         "config peers 'peer_7'\n"
         "\toption private_key '" + client_key + "'\n"
         "\toption public_key '" + server_key + "'\n"
         "\toption address_v4 '10.0.0.2/24,10.0.1.2'\n"
         "\toption address_v6 'fd00::2/64'\n"
         "\toption ipv6_enable '0'\n"
         "\toption mtu '0'\n"
         "\toption listen_port '51821'\n"
         "\toption end_point '[2001:db8::7]:51820'\n"
         "\toption allowed_ips '10.0.0.0/8'\n",
         "1", "",
         {"netifd setup wgclient",
          "ip link del dev wgclient",
          "ip link add dev wgclient type wireguard",
          "wg setconf wgclient /proc/self/fd/0",
          "wg show wgclient endpoints",
          "proto_add_host_dependency wgclient 2001:db8::7",
          "ip link set dev wgclient up",
          "proto_init_update wgclient 1",
          "proto_add_ipv4_address 10.0.0.2 24",
          "proto_add_ipv4_address 10.0.1.2 32",
          "proto_send_update wgclient",
          "netifd wgclient up",
          "hotplug iface ifup wgclient"}},
        {"an endpoint by host name: the dependency is on the address wg resolved",
         "peer_9",
         "config peers 'peer_9'\n"
         "\toption private_key '" + client_key + "'\n"
         "\toption public_key '" + server_key + "'\n"
         "\toption address_v6 'fd00::9'\n"
         "\toption ipv6_enable '1'\n"
         "\toption end_point 'vpn.example.net:51820'\n",
         "1", "203.0.113.9 vpn.example.net\n",
         {"netifd setup wgclient",
          "ip link del dev wgclient",
          "ip link add dev wgclient type wireguard",
          "wg setconf wgclient /proc/self/fd/0",
          "wg show wgclient endpoints",
          "proto_add_host_dependency wgclient 203.0.113.9",
          "ip link set dev wgclient up",
          "proto_init_update wgclient 1",
          "proto_add_ipv6_address fd00::9 128",
          "proto_send_update wgclient",
          "netifd wgclient up",
          "hotplug iface ifup wgclient"}},
        {"the peer uses IPv6 but the platform's IPv6 switch is off: no IPv6 address",
         "peer_7",
         with_options(hand_peer, "\toption ipv6_enable '1'\n\toption end_point '198.51.100.1:51820'\n"),
         "0", "",
         {"netifd setup wgclient",
          "ip link del dev wgclient",
          "ip link add dev wgclient type wireguard",
          "wg setconf wgclient /proc/self/fd/0",
          "wg show wgclient endpoints",
          "proto_add_host_dependency wgclient 198.51.100.1",
          "ip link set dev wgclient up",
          "proto_init_update wgclient 1",
          "proto_add_ipv4_address 10.0.0.2 32",
          "proto_send_update wgclient",
          "netifd wgclient up",
          "hotplug iface ifup wgclient"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        sandbox.write("/etc/config/wireguard", c.sections);
        // Written even when empty, so that no name from an earlier case still resolves.
        sandbox.write("/etc/hosts", c.hosts);
        ipv6_switch(c.ipv6_switch);
        configure(c.config);
        // Drops the lines of the previous case's teardown; the expected log starts at this case's
        // own setup.
        sandbox.clear_fake_log();

        ScriptRun run = netifd("ifup");
        ASSERT_EQ(run.status, 0) << run.err;
        // A setup that succeeds must also be silent: a warning on stderr fails the case.
        EXPECT_EQ(run.err, "");
        // Waited for before going on, or the detached script could write its line into the log of
        // the teardown or of the next case.
        EXPECT_TRUE(sandbox.wait_for_log("route-update wgclient 2"));
        EXPECT_EQ(ordered_log(), c.log);
        expect_no_key_in_any_command_line();

        // wg was given the wg-quick file's own part for it.
        ScriptRun conf = run_script(sandbox, GetParam(), generate_conf(c.config));
        // The file is generated from the same peer section the handler has just used, so the two
        // ways of reading a peer are held to one result. A change to one of them alone fails here.
        ASSERT_EQ(conf.status, 0) << conf.err;
        EXPECT_EQ(without_trailing_newlines(sandbox.read("/setconf.in")),
                  without_trailing_newlines(wg_quick_strip(sandbox, conf.out)));
        // The next case needs the interface down: an ifup on a running one begins with a teardown,
        // which its expected log does not have.
        ASSERT_EQ(netifd("teardown").status, 0);
    }
}

// The whole text is compared, so the order of fields and the final newline count too. The prefixes
// turn into numbers, fd00::2/64 into mask 64, and dns-server is empty as the peer has no dns
// option.
TEST_P(ProtoHandler, TheBusAnswersTheStatusOfTheInterface)
{
    sandbox.write("/etc/config/wireguard",
                  with_options(hand_peer, "\toption ipv6_enable '1'\n\toption end_point '198.51.100.1:51820'\n"));
    ASSERT_EQ(netifd("setup").status, 0);
    EXPECT_EQ(sandbox.read(status_path),
              R"({"up":true,"pending":false,"available":true,"autostart":true,"proto":"wgclient",)"
              R"("device":"wgclient","l3_device":"wgclient",)"
              R"("ipv4-address":[{"address":"10.0.0.2","mask":32}],)"
              R"("ipv6-address":[{"address":"fd00::2","mask":64}],"dns-server":[]})"
              "\n");
    ASSERT_EQ(netifd("teardown").status, 0);
    // After an ordinary teardown the error list is present but empty; a failed setup leaves a code
    // in the status instead.
    EXPECT_EQ(sandbox.read(status_path),
              R"({"up":false,"pending":false,"available":true,"autostart":true,"proto":"wgclient","errors":[]})"
              "\n");
}

// Each case breaks one thing, checks the failure path step by step, removes the cause and sets up
// again with no other help.
TEST_P(ProtoHandler, FailedSetupIsRetriedUntilTheCauseHasGone)
{
    // The endpoint is a name on purpose: with /etc/hosts removed it cannot resolve, which is the
    // first case's failure.
    const std::string name_peer =
        with_options(hand_peer, "\toption end_point 'vpn.example.net:51820'\n");
    struct Case {
        const char *what;
        std::string config;
        // Expected twice: as the argument of proto_notify_error in the log and as the code in the
        // status.
        std::string error;
        bool wg_fails;
        // The steps reached before the failure. Empty means the handler gave up before it touched
        // the device, so the deletion of an old device that comes first in a setup is not expected
        // either.
        Lines failed_steps;
        std::function<void(const Sandbox &)> heal;
    } cases[] = {
        {"the server's name does not resolve yet (no WAN at boot)", "peer_7", "WG_CONFIG", false,
         {"ip link add dev wgclient type wireguard", "wg setconf wgclient /proc/self/fd/0"},
         [](const Sandbox &root) { root.write("/etc/hosts", "203.0.113.9 vpn.example.net\n"); }},
        {"wg refuses the configuration", "peer_7", "WG_CONFIG", true,
         {"ip link add dev wgclient type wireguard", "wg setconf wgclient /proc/self/fd/0"},
         [](const Sandbox &root) {
             // Both are needed: the loop removes /etc/hosts for each case, so without this entry
             // the retry would fail on the name once wg accepts configurations again.
             root.write("/etc/hosts", "203.0.113.9 vpn.example.net\n");
             root.remove("/wg-fails");
         }},
        {"the configured section is missing", "peer_8", "PEER_CONFIG", false, {},
         [](const Sandbox &root) {
             root.write("/etc/hosts", "203.0.113.9 vpn.example.net\n");
             // The section is added to the peer already there. It has no address option, and the
             // setup is still expected to succeed.
             root.write("/etc/config/wireguard",
                        root.read("/etc/config/wireguard") + "\n" +
                            with_options("config peers 'peer_8'\n"
                                         "\toption private_key '" + client_key + "'\n"
                                         "\toption public_key '" + server_key + "'\n",
                                         "\toption end_point '198.51.100.8:51820'\n"));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        sandbox.write("/etc/config/wireguard", name_peer);
        sandbox.remove("/etc/hosts");
        if (c.wg_fails)
            sandbox.write("/wg-fails", "");
        configure(c.config);
        sandbox.clear_fake_log();

        ScriptRun failed = netifd("setup");
        EXPECT_EQ(failed.status, 1) << failed.err;
        Lines expected = {"netifd setup wgclient"};
        // For the refused configuration this gives 1 + 1 + 2 lines and then the 8 of retry_steps,
        // 12 in all; for the missing section, 1 + 8 = 9.
        if (!c.failed_steps.empty()) {
            expected.push_back("ip link del dev wgclient");
            expected.insert(expected.end(), c.failed_steps.begin(), c.failed_steps.end());
        }
        // The half-built device goes before the error is reported, and netifd's own teardown then
        // deletes it once more, so the deletion must bear a device that is no longer there. No
        // ifdown hotplug line follows, as the interface never came up.
        const Lines retry_steps = {"ip link del dev wgclient", "proto_notify_error wgclient " + c.error,
                                   "sleep 5", "proto_setup_failed wgclient", "netifd teardown wgclient",
                                   "ip link del dev wgclient", "route-update wgclient",
                                   "netifd wgclient down"};
        expected.insert(expected.end(), retry_steps.begin(), retry_steps.end());
        // The unfiltered log, because a failed setup must not start the detached route-update.
        EXPECT_EQ(sandbox.fake_log(), expected);
        EXPECT_TRUE(holds_all(sandbox.read(status_path), {R"("up":false)", R"("code":")" + c.error + "\""}))
            << sandbox.read(status_path);

        // netifd tries again by itself; once the cause has gone, it is up.
        c.heal(sandbox);
        ScriptRun retried = netifd("setup");
        EXPECT_EQ(retried.status, 0) << retried.err;
        EXPECT_TRUE(holds_all(sandbox.read(status_path), {R"("up":true)"}));
        ASSERT_EQ(netifd("teardown").status, 0);
    }
}

// What netifd does with the interface as its section and the peer change.
TEST_P(ProtoHandler, AReloadRebuildsOnlyAChangedSectionIfupAlways)
{
    // How a rebuild begins: the old tunnel is gone completely, ifdown hotplug event included,
    // before the new setup starts.
    const Lines rebuilt_head = {"netifd teardown wgclient", "ip link del dev wgclient",
                                "route-update wgclient",    "netifd wgclient down",
                                "hotplug iface ifdown wgclient", "netifd setup wgclient"};
    // The size is compared first because std::equal with three iterators would read past the end
    // of a log shorter than the head.
    const auto begins_with = [](const Lines &log, const Lines &head) {
        return log.size() >= head.size() && std::equal(head.begin(), head.end(), log.begin());
    };
    const auto has = [](const Lines &log, const std::string &line) {
        return std::find(log.begin(), log.end(), line) != log.end();
    };
    // Each peer has an endpoint of its own, so the host dependency tells which one the tunnel was
    // built from: .1 for peer_7, .2 once it is edited, .8 for peer_8.
    sandbox.write("/etc/config/wireguard",
                  with_options(hand_peer, "\toption end_point '198.51.100.1:51820'\n") + "\n" +
                      with_options("config peers 'peer_8'\n"
                                   "\toption private_key '" + client_key + "'\n"
                                   "\toption public_key '" + server_key + "'\n",
                                   "\toption end_point '198.51.100.8:51820'\n"));
    // With nothing up yet, the first reload builds the tunnel.
    ASSERT_EQ(netifd("reload").status, 0);
    EXPECT_TRUE(sandbox.wait_for_log("route-update wgclient 2"));

    // The peer is edited, network.wgclient is not: the reload does nothing.
    sandbox.write("/etc/config/wireguard", sandbox.shell("sed s/198.51.100.1:/198.51.100.2:/ " +
                                                         quoted(sandbox.path("/etc/config/wireguard"))));
    sandbox.clear_fake_log();
    ASSERT_EQ(netifd("reload").status, 0);
    // The single line shows that the edited peer goes unnoticed: what counts for a reload is the
    // network section, and that still names peer_7 with the same options.
    EXPECT_EQ(sandbox.fake_log(), Lines{"netifd wgclient is up already"});

    // Down and up builds it again from the edited peer.
    sandbox.clear_fake_log();
    ASSERT_EQ(netifd("ifup").status, 0);
    EXPECT_TRUE(sandbox.wait_for_log("route-update wgclient 2"));
    EXPECT_TRUE(begins_with(ordered_log(), rebuilt_head));
    // The head alone would also match a rebuild from old settings; the new address proves that the
    // peer was read again.
    EXPECT_TRUE(has(ordered_log(), "proto_add_host_dependency wgclient 198.51.100.2"));

    // Another peer named in the section: the reload rebuilds.
    configure("peer_8");
    sandbox.clear_fake_log();
    ASSERT_EQ(netifd("reload").status, 0);
    EXPECT_TRUE(sandbox.wait_for_log("route-update wgclient 2"));
    EXPECT_TRUE(begins_with(ordered_log(), rebuilt_head));
    EXPECT_TRUE(has(ordered_log(), "proto_add_host_dependency wgclient 198.51.100.8"));

    // Stopped: the reload takes it down and builds nothing.
    sandbox.write("/etc/config/network", sandbox.shell("sed \"s/option disabled '0'/option disabled '1'/\" " +
                                                       quoted(sandbox.path("/etc/config/network"))));
    sandbox.clear_fake_log();
    // The teardown itself goes through, but the reload ends with status 5, which goes with the "is
    // disabled" line at the end of the log.
    EXPECT_EQ(netifd("reload").status, 5);
    // The extra parentheses keep the preprocessor from splitting the braced list into several
    // macro arguments at its commas.
    EXPECT_EQ(sandbox.fake_log(),
              (Lines{"netifd teardown wgclient", "ip link del dev wgclient", "route-update wgclient",
                     "netifd wgclient down", "hotplug iface ifdown wgclient", "netifd wgclient is disabled"}));
}

// The module's start on the peer the tunnel runs on leaves network.wgclient
// as it was: the bus's down and up reach netifd, which builds the tunnel
// anew from the edited peer.
TEST_P(ProtoHandler, StartOnTheRunningPeerBuildsItAgainFromTheEditedPeer)
{
    sandbox.write("/etc/config/wireguard",
                  with_options(hand_peer, "\toption end_point '198.51.100.1:51820'\n"));
    ASSERT_EQ(netifd("setup").status, 0);
    EXPECT_TRUE(sandbox.wait_for_log("route-update wgclient 2"));
    sandbox.write("/etc/config/wireguard", sandbox.shell("sed s/198.51.100.1:/198.51.100.2:/ " +
                                                         quoted(sandbox.path("/etc/config/wireguard"))));
    sandbox.clear_fake_log();

    // The bus client reaches the harness with the handler's tools on PATH.
    const ScopedVariable harness("WG_FAKE_NETIFD", source_path("tests/fakes/netifd/netifd"));
    const ScopedVariable shell("NETIFD_SHELL", GetParam());
    const ScopedVariable path("PATH", sandbox.path("/bin") + ":" + std::getenv("PATH"));
    testing_support::DetachedCommands commands;
    // peer_id 7 stands for peer_7, which network.wgclient names already, so a reload alone would
    // leave the old endpoint in use.
    testing_support::Json answer = sandbox.call_here(start, R"({"group_id":0,"peer_id":7})");
    EXPECT_EQ(testing_support::err_code(answer), 0);
    // The answer can come before the work it set off has ended; reading the log earlier would find
    // only part of the steps.
    ASSERT_TRUE(commands.wait_all());

    // In this order, among the firewall's and the reload's lines.
    const Lines steps = {"ubus call network.interface.wgclient down", "netifd teardown wgclient",
                         "netifd wgclient down", "ubus call network.interface.wgclient up",
                         "netifd setup wgclient", "proto_add_host_dependency wgclient 198.51.100.2",
                         "netifd wgclient up"};
    Lines seen;
    // Keeps just the lines named in steps. Comparing the result then checks their order and also
    // that each came once: a second setup, say, would make seen longer than steps.
    for (const std::string &line : ordered_log())
        if (std::find(steps.begin(), steps.end(), line) != steps.end())
            seen.push_back(line);
    EXPECT_EQ(seen, steps);
    EXPECT_TRUE(holds_all(sandbox.read(status_path), {R"("up":true)"}));
    ASSERT_EQ(netifd("teardown").status, 0);
}

TEST_P(ProtoHandler, TeardownRemovesTheDeviceAndTheRouteRecord)
{
    sandbox.write("/etc/config/wireguard",
                  with_options(hand_peer, "\toption end_point '198.51.100.1:51820'\n"));
    ASSERT_EQ(netifd("setup").status, 0);
    // The setup's detached line must be in the log before it is cleared, or it could turn up among
    // the teardown's lines, which are compared unfiltered.
    EXPECT_TRUE(sandbox.wait_for_log("route-update wgclient 2"));
    sandbox.clear_fake_log();
    ScriptRun run = netifd("ifdown");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(sandbox.fake_log(),
              (Lines{"netifd teardown wgclient", "ip link del dev wgclient", "route-update wgclient",
                     "netifd wgclient down", "hotplug iface ifdown wgclient"}));
}

// Each test appears once per shell under the name shell_name gives it; a shell that is not
// installed shows as skipped, not failed.
INSTANTIATE_TEST_SUITE_P(Shells, ProtoHandler, testing::ValuesIn(shells), shell_name);

} // namespace
