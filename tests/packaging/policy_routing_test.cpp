// The tunnel brought up and down by the netifd harness in apply mode, in a
// network namespace laid out as a router (a veth end stands in for the
// WireGuard device, which cannot exist here): the addresses and the host
// route to the server that netifd applies, the route rules, and the policy
// routing that sends forwarded traffic to table 8000 while the tunnel's own
// packets and the router's stay with main; all gone again after teardown.
#include <algorithm>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "peer_fixtures.h"
#include "routes/busybox_applets.h"
#include "routes/network_namespace.h"
#include "shell_script.h"

using namespace packaging_tests;
using namespace testing_support;

namespace {

const std::string policy_rules[] = {
    "7998:\tfrom all fwmark 0x10000000/0x10000000 lookup main",
    "7999:\tfrom all lookup main suppress_prefixlength 0",
    "8000:\tnot from all iif lo lookup 8000",
};
const std::string foreign_rule = "7998:\tfrom 10.0.0.0/8 lookup 100";

class PolicyRouting : public testing::TestWithParam<const char *> {
protected:
    void SetUp() override
    {
        if (!shell_available(GetParam()))
            GTEST_SKIP() << GetParam() << " is not installed (scripts/setup-deps.sh)";
        if (!network_.created())
            GTEST_SKIP() << "network namespaces are not allowed here: these tests need one";
        ASSERT_TRUE(network_.make_router_devices());
        network_.run("ip link del wgclient; ip -6 addr add fd11::1/64 dev lanx nodad;"
                     " sysctl -qw net.ipv4.ip_forward=1 net.ipv6.conf.all.forwarding=1;"
                     " ip rule add from 10.0.0.0/8 lookup 100 priority 7998");
        install_uci(sandbox_);
        sandbox_.shell("cp -a " + quoted(source_path("packaging/openwrt/wg-client/files")) + "/. " +
                       quoted(source_path("packaging/openwrt/wg-client/platform-files")) + "/. " +
                       quoted(sandbox_.root()) + "/ && cp " +
                       quoted(source_path("tests/packaging/fakes/wg")) + " " +
                       quoted(sandbox_.path("/bin/wg")));
        sandbox_.write("/etc/config/qxipv6", "config globals 'globals'\n\toption enabled '1'\n");
        sandbox_.write("/etc/config/network", sandbox_.read("/etc/config/network") +
                                                  "\nconfig interface 'wgclient'\n"
                                                  "\toption proto 'wgclient'\n"
                                                  "\toption config 'peer_7'\n"
                                                  "\toption disabled '0'\n");
        sandbox_.write("/etc/config/wireguard",
                       "config peers 'peer_7'\n"
                       "\toption private_key '" + client_key + "'\n"
                       "\toption public_key '" + server_key + "'\n"
                       "\toption address_v4 '10.0.0.2/32'\n"
                       "\toption address_v6 'fd00::2/64'\n"
                       "\toption ipv6_enable '1'\n"
                       "\toption end_point 'vpn.example.net:51820'\n"
                       "\nconfig route_rules 'rule_1'\n\toption peer_id '7'\n\toption route_flag '4'\n"
                       "\toption dest '0.0.0.0'\n\toption mask '0'\n"
                       "\nconfig route_rules 'rule_2'\n\toption peer_id '7'\n\toption route_flag '6'\n"
                       "\toption dest '::'\n\toption mask '0'\n");
        sandbox_.write("/etc/hosts", "203.0.113.7 vpn.example.net\n");
        const std::string shell = GetParam();
        if (shell.rfind("busybox", 0) == 0)
            tools_ = busybox_applets(sandbox_, "/busybox-bin",
                                     "awk cat cut dirname grep ln mkdir mktemp mv rm sed tail tr") + ":";
    }

    // A line run in the namespace with the router's tools first on PATH:
    // the veth stand-in for WireGuard devices over iproute2's ip, the
    // root's uci and wg.
    std::string router(const std::string &line, int *status = nullptr) const
    {
        return network_.run("REAL_IP=$(command -v ip) PATH=" +
                                quoted(source_path("tests/packaging/fakes/veth-as-wireguard") + ":" +
                                       sandbox_.path("/bin") + ":" + tools_) +
                                "\"$PATH\" WG_CLIENT_ROOT=" + quoted(sandbox_.root()) + " " + line,
                            status);
    }

    std::string netifd(const std::string &command) const
    {
        const std::string shell = GetParam();
        int status = -1;
        const std::string out =
            router("NETIFD_SHELL=" + quoted(shell) + " " + shell + " " +
                       quoted(source_path("tests/fakes/netifd/netifd")) + " --apply " + command + " wgclient",
                   &status);
        EXPECT_EQ(status, 0) << command << ": " << out;
        return out;
    }

    // The route-update script runs detached after a setup: done once its
    // record holds both rules.
    bool routes_recorded() const
    {
        for (int waited_ms = 0; waited_ms < 10000; waited_ms += 20) {
            const std::string record = sandbox_.read("/var/run/wgclient-routes.state");
            if (holds(record, "rule rule_1 active") && holds(record, "rule rule_2 active"))
                return true;
            ::usleep(20000);
        }
        return false;
    }

    Sandbox sandbox_{Sandbox::Options{.fake_ip = false}};
    Namespace network_{sandbox_};
    std::string tools_;
};

TEST_P(PolicyRouting, ComesWithTheTunnelAndGoesWithIt)
{
    netifd("setup");
    ASSERT_TRUE(routes_recorded()) << sandbox_.read("/var/run/wgclient-routes.state");

    EXPECT_TRUE(holds(network_.run("ip addr show dev wgclient"), "inet 10.0.0.2/32"));
    EXPECT_TRUE(holds(network_.run("ip -6 addr show dev wgclient"), "inet6 fd00::2/64"));
    EXPECT_EQ(network_.run("ip route show 203.0.113.7"),
              "203.0.113.7 via 198.51.100.1 dev eth0 proto static \n");
    EXPECT_EQ(network_.run("ip route show table 8000"), "default dev wgclient proto 88 scope link \n");
    EXPECT_TRUE(holds(network_.run("ip -6 route show table 8000"), "default dev wgclient proto 88"));
    for (const char *family : {"-4", "-6"}) {
        const std::string rules = network_.run(std::string("ip ") + family + " rule show");
        for (const std::string &rule : policy_rules)
            EXPECT_TRUE(holds(rules, rule + "\n")) << family << ": " << rules;
    }
    EXPECT_TRUE(holds(network_.run("ip -4 rule show"), foreign_rule));
    const std::vector<std::string> log = sandbox_.fake_log();
    EXPECT_NE(std::find(log.begin(), log.end(), "wg set wgclient fwmark 0x10000000"), log.end());
    EXPECT_TRUE(holds(sandbox_.read("/fake/ubus/network.interface.wgclient.status"), R"("up":true)"));

    // Where each kind of packet goes now.
    struct Lookup {
        const char *what;
        const char *query;
        const char *via;
    } lookups[] = {
        {"the LAN to the internet", "ip route get 203.0.113.50 from 192.168.8.50 iif lanx", "dev wgclient"},
        {"the LAN to the internet, IPv6", "ip -6 route get 2001:db8:300::1 from fd11::5 iif lanx",
         "dev wgclient"},
        {"the LAN to the WAN's own subnet", "ip route get 198.51.100.50 from 192.168.8.50 iif lanx",
         "dev eth0"},
        {"the tunnel's encrypted packets", "ip route get 203.0.113.50 mark 0x10000000", "via 198.51.100.1 dev eth0"},
        {"the router's own traffic", "ip route get 203.0.113.50", "via 198.51.100.1 dev eth0"},
    };
    for (const Lookup &lookup : lookups)
        EXPECT_TRUE(holds(network_.run(lookup.query), lookup.via)) << lookup.what << ": "
                                                                   << network_.run(lookup.query);

    netifd("teardown");
    EXPECT_FALSE(holds(network_.run("ip link show"), "wgclient"));
    EXPECT_EQ(network_.run("ip route show 203.0.113.7"), "");
    for (const char *family : {"-4", "-6"}) {
        const std::string rules = network_.run(std::string("ip ") + family + " rule show");
        for (const std::string &rule : policy_rules)
            EXPECT_FALSE(holds(rules, rule)) << family << ": " << rules;
    }
    EXPECT_TRUE(holds(network_.run("ip -4 rule show"), foreign_rule));
    EXPECT_FALSE(sandbox_.exists("/var/run/wgclient-routes.state"));
    EXPECT_TRUE(holds(network_.run("ip route get 203.0.113.50 from 192.168.8.50 iif lanx"),
                      "via 198.51.100.1 dev eth0"));
}

TEST_P(PolicyRouting, WithBusyBoxIpChangesNothingAndSaysWhy)
{
    const std::string busybox_ip = busybox_applets(sandbox_, "/busybox-ip", "ip");
    // What it says goes to stderr here, not into this machine's syslog.
    sandbox_.shell("ln -s \"$(command -v true)\" " + quoted(busybox_ip + "/logger"));
    const std::string before = network_.routing_dump();
    for (const char *action : {"up", "down"}) {
        int status = -1;
        const std::string out = router("PATH=" + quoted(busybox_ip) + ":\"$PATH\" " + GetParam() + " " +
                                           quoted(sandbox_.path("/usr/libexec/wgclient-policy-routing")) +
                                           " " + action + " wgclient",
                                       &status);
        EXPECT_EQ(status, 1) << out;
        EXPECT_TRUE(holds(out, "the ip command is not iproute2's (BusyBox's?); ip-full is needed, "
                               "no rule was changed"))
            << out;
        EXPECT_EQ(network_.routing_dump(), before);
    }
}

INSTANTIATE_TEST_SUITE_P(Shells, PolicyRouting, testing::ValuesIn(shells), shell_name);

} // namespace
