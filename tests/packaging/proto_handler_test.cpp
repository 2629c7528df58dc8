// The wgclient protocol handler run for real by the shell, with netifd's
// calls, `ip` and `wg` as logging stand-ins (no WireGuard device can exist
// here): the order of what it does, what wg setconf is given, keys never on
// a command line, failed setups, and teardown.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "peer_fixtures.h"
#include "shell_script.h"

using namespace packaging_tests;
using testing_support::Sandbox;
using testing_support::source_path;

namespace {

// netifd's shell API as the handler uses it, each call one log line.
const std::string netifd_stand_ins = R"sh(
fake_log() { printf '%s\n' "$*" >>"$WG_CLIENT_ROOT/fake.log"; }
json_get_vars() {
	local name
	for name in "$@"; do eval "$name=\$netifd_$name"; done
}
proto_init_update() { fake_log proto_init_update "$@"; }
proto_add_ipv4_address() { fake_log proto_add_ipv4_address "$@"; }
proto_add_ipv6_address() { fake_log proto_add_ipv6_address "$@"; }
proto_add_host_dependency() { fake_log proto_add_host_dependency "$@"; }
proto_send_update() { fake_log proto_send_update "$@"; }
proto_notify_error() { fake_log proto_notify_error "$@"; }
proto_block_restart() { fake_log proto_block_restart "$@"; }
INCLUDE_ONLY=1
. "$WG_CLIENT_ROOT/lib/netifd/proto/wgclient.sh"
)sh";

const std::string route_update_path = "/etc/wireguard/scripts/wgclient-route-update.sh";

class ProtoHandler : public testing::TestWithParam<const char *> {
protected:
    void SetUp() override
    {
        if (!shell_available(GetParam()))
            GTEST_SKIP() << GetParam() << " is not installed (scripts/setup-deps.sh)";
        install_uci(sandbox);
        // Installed as on a router: the handler finds its library under the root.
        sandbox.shell("cp -a " + quoted(source_path("packaging/openwrt/files")) + "/. " +
                      quoted(sandbox.root()) + "/ && cp " +
                      quoted(source_path("tests/packaging/fakes/wg")) + " " +
                      quoted(sandbox.path("/bin/wg")));
        // Each case says whether the route-update script is there.
        sandbox.remove(route_update_path);
        sandbox.write("/etc/config/vpnpolicy",
                      "config route_policy 'route_policy'\n\toption proxy_mode '2'\n");
    }

    ScriptRun handler(const std::string &calls) const
    {
        return run_script(sandbox, GetParam(), netifd_stand_ins + calls);
    }

    // The log without the route-update script's line, which comes from a
    // detached process at its own time.
    std::vector<std::string> ordered_log() const
    {
        std::vector<std::string> lines;
        for (const std::string &line : sandbox.fake_log())
            if (line.rfind("route-update", 0) != 0)
                lines.push_back(line);
        return lines;
    }

    void expect_no_key_in_any_command_line() const
    {
        for (const std::string &line : sandbox.fake_log()) {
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
        std::string config;
        std::string sections;
        bool with_route_update;
        std::vector<std::string> log;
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
         true,
         {"proto_add_host_dependency wgclient 198.51.100.7",
          "ip link del dev wgclient",
          "ip link add dev wgclient type wireguard",
          "ip link set dev wgclient mtu 1380",
          "wg setconf wgclient /proc/self/fd/0",
          "ip link set dev wgclient up",
          "proto_init_update wgclient 1",
          "proto_add_ipv4_address 10.64.1.2 32",
          "proto_add_ipv6_address fc00:bbbb::2 128",
          "proto_send_update wgclient"}},
        {"a peer entered by hand: IPv6 off, no MTU, endpoint in brackets, two addresses",
         "peer_7",
         "config peers 'peer_7'\n"
         "\toption private_key '" + client_key + "'\n"
         "\toption public_key '" + server_key + "'\n"
         "\toption address_v4 '10.0.0.2/24,10.0.1.2'\n"
         "\toption address_v6 'fd00::2/64'\n"
         "\toption ipv6_enable '0'\n"
         "\toption listen_port '51821'\n"
         "\toption end_point '[2001:db8::7]:51820'\n"
         "\toption allowed_ips '10.0.0.0/8'\n",
         false,
         {"proto_add_host_dependency wgclient 2001:db8::7",
          "ip link del dev wgclient",
          "ip link add dev wgclient type wireguard",
          "wg setconf wgclient /proc/self/fd/0",
          "ip link set dev wgclient up",
          "proto_init_update wgclient 1",
          "proto_add_ipv4_address 10.0.0.2 24",
          "proto_add_ipv4_address 10.0.1.2 32",
          "proto_send_update wgclient"}},
        {"an endpoint by host name: netifd cannot track it",
         "peer_9",
         "config peers 'peer_9'\n"
         "\toption private_key '" + client_key + "'\n"
         "\toption public_key '" + server_key + "'\n"
         "\toption address_v6 'fd00::9'\n"
         "\toption ipv6_enable '1'\n"
         "\toption end_point 'vpn.example.net:51820'\n",
         false,
         {"ip link del dev wgclient",
          "ip link add dev wgclient type wireguard",
          "wg setconf wgclient /proc/self/fd/0",
          "ip link set dev wgclient up",
          "proto_init_update wgclient 1",
          "proto_add_ipv6_address fd00::9 128",
          "proto_send_update wgclient"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        sandbox.write("/etc/config/wireguard", c.sections);
        sandbox.clear_fake_log();
        if (c.with_route_update) {
            sandbox.write(route_update_path,
                          "#!/bin/sh\nprintf '%s\\n' \"route-update $*\" >>\"$WG_CLIENT_ROOT/fake.log\"\n",
                          0755);
        } else {
            sandbox.remove(route_update_path);
        }

        ScriptRun run = handler("netifd_config=" + quoted(c.config) + "\nproto_wgclient_setup wgclient\n");
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(ordered_log(), c.log);
        if (c.with_route_update) {
            EXPECT_TRUE(sandbox.wait_for_log("route-update wgclient 2"));
        }
        expect_no_key_in_any_command_line();

        // wg was given the wg-quick file's own part for it.
        ScriptRun conf = run_script(sandbox, GetParam(), generate_conf(c.config));
        ASSERT_EQ(conf.status, 0) << conf.err;
        EXPECT_EQ(without_trailing_newlines(sandbox.read("/setconf.in")),
                  without_trailing_newlines(wg_quick_strip(sandbox, conf.out)));
    }
}

TEST_P(ProtoHandler, FailedSetupLeavesNoDeviceAndWaitsForAChange)
{
    const std::string good_peer = "config peers 'peer_7'\n"
                                  "\toption private_key '" + client_key + "'\n"
                                  "\toption public_key '" + server_key + "'\n"
                                  "\toption address_v4 '10.0.0.2/32'\n"
                                  "\toption end_point '198.51.100.1:51820'\n";
    struct Case {
        const char *what;
        std::string config;
        bool wg_fails;
        std::vector<std::string> log;
    } cases[] = {
        {"the configured section is missing", "peer_404", false,
         {"ip link del dev wgclient", "proto_notify_error wgclient PEER_CONFIG",
          "proto_block_restart wgclient"}},
        {"the configured name is not a section name", "peer_7.private_key", false,
         {"ip link del dev wgclient", "proto_notify_error wgclient PEER_CONFIG",
          "proto_block_restart wgclient"}},
        {"wg refuses the configuration", "peer_7", true,
         {"proto_add_host_dependency wgclient 198.51.100.1",
          "ip link del dev wgclient",
          "ip link add dev wgclient type wireguard",
          "wg setconf wgclient /proc/self/fd/0",
          "ip link del dev wgclient",
          "proto_notify_error wgclient WG_CONFIG",
          "proto_block_restart wgclient"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        sandbox.write("/etc/config/wireguard", good_peer);
        sandbox.clear_fake_log();
        if (c.wg_fails) {
            sandbox.write("/wg-fails", "");
        } else {
            sandbox.remove("/wg-fails");
        }

        ScriptRun run = handler("netifd_config=" + quoted(c.config) +
                                "\nproto_wgclient_setup wgclient\necho after-setup\n");
        EXPECT_NE(run.status, 0);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(ordered_log(), c.log);
    }
}

TEST_P(ProtoHandler, TeardownRemovesTheDevice)
{
    sandbox.clear_fake_log();
    ScriptRun run = handler("proto_wgclient_teardown wgclient\n");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ordered_log(), std::vector<std::string>{"ip link del dev wgclient"});
}

INSTANTIATE_TEST_SUITE_P(Shells, ProtoHandler, testing::ValuesIn(shells), shell_name);

} // namespace
