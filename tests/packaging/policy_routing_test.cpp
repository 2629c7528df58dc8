// The tunnel brought up and down by the netifd harness in apply mode, in a
// network namespace laid out as a router (a veth end stands in for the
// WireGuard device, which cannot exist here): the addresses and the host
// route to the server that netifd applies, the route rules, and the policy
// routing that sends forwarded traffic to table 8000 while the tunnel's own
// packets and the router's stay with main; all gone again after teardown.
// Then the two switches the policy carries out: the global proxy, and the
// kill switch with its service.
#include <algorithm>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "peer_fixtures.h"
#include "platform_router.h"

using namespace packaging_tests;
using namespace testing_support;

namespace {

const std::string policy_rules[] = {
    "7998:\tfrom all fwmark 0x10000000/0x10000000 lookup main",
    "7999:\tfrom all lookup main suppress_prefixlength 0",
    "8000:\tnot from all iif lo lookup 8000",
};
const std::string foreign_rule = "7998:\tfrom 10.0.0.0/8 lookup 100";
const std::string default_rules =
    "config route_rules 'rule_1'\n\toption peer_id '7'\n\toption route_flag '4'\n"
    "\toption dest '0.0.0.0'\n\toption mask '0'\n"
    "\nconfig route_rules 'rule_2'\n\toption peer_id '7'\n\toption route_flag '6'\n"
    "\toption dest '::'\n\toption mask '0'\n";
const char *const lan_to_internet4 = "ip route get 203.0.113.50 from 192.168.8.50 iif lanx";
const char *const lan_to_internet6 = "ip -6 route get 2001:db8:300::1 from fd11::5 iif lanx";
const char *const router_to_internet4 = "ip route get 203.0.113.50";

class PolicyRouting : public PlatformRouter {
protected:
    void SetUp() override
    {
        PlatformRouter::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        network_.run("ip link del wgclient; ip -6 addr add fd11::1/64 dev lanx nodad;"
                     " sysctl -qw net.ipv4.ip_forward=1 net.ipv6.conf.all.forwarding=1;"
                     " ip rule add from 10.0.0.0/8 lookup 100 priority 7998");
        sandbox_.write("/etc/config/network", sandbox_.read("/etc/config/network") +
                                                  "\nconfig interface 'wgclient'\n"
                                                  "\toption proto 'wgclient'\n"
                                                  "\toption config 'peer_7'\n"
                                                  "\toption disabled '0'\n");
        add_sections(sandbox_, "config peers 'peer_7'\n"
                               "\toption private_key '" + client_key + "'\n"
                               "\toption public_key '" + server_key + "'\n"
                               "\toption address_v4 '10.0.0.2/32'\n"
                               "\toption address_v6 'fd00::2/64'\n"
                               "\toption ipv6_enable '1'\n"
                               "\toption end_point 'vpn.example.net:51820'\n");
        sandbox_.write("/etc/hosts", "203.0.113.7 vpn.example.net\n");
        before_ = network_.routing_dump();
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

    std::string policy(const std::string &action, int *status = nullptr) const
    {
        return piece("/usr/libexec/wgclient-policy-routing", action + " wgclient", status);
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

    // Where a lookup sends a packet: "wgclient", "eth0" or "unreachable".
    std::string way(const char *query) const
    {
        const std::string route = network_.run(query);
        if (holds(route, "unreachable") || holds(route, "No route to host"))
            return "unreachable";
        return holds(route, "dev wgclient") ? "wgclient" : holds(route, "dev eth0") ? "eth0" : route;
    }

    std::string before_;
};

TEST_P(PolicyRouting, ComesWithTheTunnelAndGoesWithIt)
{
    add_sections(sandbox_, default_rules);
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
        {"the LAN to the internet", lan_to_internet4, "dev wgclient"},
        {"the LAN to the internet, IPv6", lan_to_internet6, "dev wgclient"},
        {"the LAN to the WAN's own subnet", "ip route get 198.51.100.50 from 192.168.8.50 iif lanx",
         "dev eth0"},
        {"the tunnel's encrypted packets", "ip route get 203.0.113.50 mark 0x10000000", "via 198.51.100.1 dev eth0"},
        {"the router's own traffic", router_to_internet4, "via 198.51.100.1 dev eth0"},
    };
    for (const Lookup &lookup : lookups)
        EXPECT_TRUE(holds(network_.run(lookup.query), lookup.via)) << lookup.what << ": "
                                                                   << network_.run(lookup.query);
    // A second run finds everything in place and changes nothing.
    const std::string up = network_.routing_dump();
    int status = -1;
    policy("up", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(network_.routing_dump(), up);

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
    EXPECT_EQ(network_.routing_dump(), before_);
}

TEST_P(PolicyRouting, WithBusyBoxIpChangesNothingAndSaysWhy)
{
    const std::string busybox_ip = busybox_applets(sandbox_, "/busybox-ip", "ip");
    for (const char *action : {"up", "down", "apply", "unblock"}) {
        int status = -1;
        const std::string out = router("PATH=" + quoted(busybox_ip) + ":\"$PATH\" " + GetParam() + " " +
                                           quoted(sandbox_.path("/usr/libexec/wgclient-policy-routing")) +
                                           " " + action + " wgclient",
                                       &status);
        EXPECT_EQ(status, 1) << out;
        EXPECT_TRUE(holds(out, "the ip command is not iproute2's (BusyBox's?); ip-full is needed, "
                               "no rule was changed"))
            << out;
        EXPECT_EQ(network_.routing_dump(), before_);
    }
}

// With the switch on, everything the LAN sends goes into the tunnel without
// a route rule, IPv6 too as the tunnel has an IPv6 address; switched off
// while the tunnel runs, the next run of the policy takes it back.
TEST_P(PolicyRouting, TheGlobalProxySendsAllTheLanForwardsThroughTheTunnel)
{
    store({"wireguard.global.global_proxy=1"});
    netifd("setup");
    EXPECT_EQ(network_.run("ip route show table 8000"),
              "default dev wgclient proto 89 scope link metric 4294967294 \n");
    EXPECT_TRUE(holds(network_.run("ip -6 route show table 8000"),
                      "default dev wgclient proto 89 metric 4294967294"));
    EXPECT_EQ(way(lan_to_internet4), "wgclient");
    EXPECT_EQ(way(lan_to_internet6), "wgclient");
    EXPECT_EQ(way(router_to_internet4), "eth0");

    // A default rule's route takes precedence; the proxy's stays beneath.
    add_sections(sandbox_, default_rules);
    router(quoted(sandbox_.path("/etc/wireguard/scripts/wgclient-route-update.sh")) + " wgclient");
    EXPECT_EQ(network_.run("ip route show table 8000"),
              "default dev wgclient proto 88 scope link \n"
              "default dev wgclient proto 89 scope link metric 4294967294 \n");

    store({"wireguard.global.global_proxy=0"});
    int status = -1;
    policy("apply", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(network_.run("ip route show table 8000"), "default dev wgclient proto 88 scope link \n");

    netifd("teardown");
    EXPECT_EQ(network_.routing_dump(), before_);
}

// While the tunnel is enabled but down, forwarded traffic of the families
// the tunnel is to carry meets the kill switch's unreachable route; the
// rest, and the router's own traffic, take the WAN as before. Stopping the
// tunnel or lifting the switch leaves the routing as it was.
TEST_P(PolicyRouting, TheKillSwitchKeepsWhatTheTunnelCarriesOffTheWan)
{
    struct Case {
        const char *name;
        bool proxy;
        const char *rules;      // route_rules sections of the peer
        bool killswitch;
        const char *way_up;     // of the LAN's IPv4 traffic while the tunnel is up
        const char *way4;       // of the LAN's traffic while the tunnel is down
        const char *way6;
    } cases[] = {
        {"no kill switch", true, "", false, "wgclient", "eth0", "eth0"},
        {"the global proxy", true, "", true, "wgclient", "unreachable", "unreachable"},
        {"an IPv4 default rule", false,
         "config route_rules 'rule_1'\n\toption peer_id '7'\n\toption route_flag '4'\n"
         "\toption dest '0.0.0.0'\n\toption mask '0'\n",
         true, "wgclient", "unreachable", "eth0"},
        {"both default rules", false, default_rules.c_str(), true, "wgclient", "unreachable", "unreachable"},
        {"rules of other destinations and peers", false,
         "config route_rules 'rule_3'\n\toption peer_id '7'\n\toption route_flag '4'\n"
         "\toption dest '10.20.0.0'\n\toption mask '16'\n"
         "\nconfig route_rules 'rule_4'\n\toption peer_id '8'\n\toption route_flag '4'\n"
         "\toption dest '0.0.0.0'\n\toption mask '0'\n",
         true, "eth0", "eth0", "eth0"},
    };
    const std::string package = sandbox_.read("/etc/config/wireguard");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sandbox_.write("/etc/config/wireguard", package + "\n" + c.rules);
        store({std::string("wireguard.global.global_proxy=") + (c.proxy ? "1" : "0"),
               std::string("wireguard.global.killswitch=") + (c.killswitch ? "1" : "0"),
               "network.wgclient.disabled=0"});
        // As start runs it: the tunnel enabled, not up yet.
        int status = -1;
        const std::string out = policy("apply", &status);
        EXPECT_EQ(status, 0) << out;
        netifd("setup");
        EXPECT_EQ(way(lan_to_internet4), c.way_up);
        EXPECT_EQ(way(router_to_internet4), "eth0");

        netifd("teardown");
        EXPECT_EQ(way(lan_to_internet4), c.way4);
        EXPECT_EQ(way(lan_to_internet6), c.way6);
        EXPECT_EQ(way(router_to_internet4), "eth0");
        EXPECT_EQ(way("ip route get 198.51.100.50 from 192.168.8.50 iif lanx"), "eth0")
            << "the WAN's own subnet";

        store({"network.wgclient.disabled=1"});
        policy("apply");
        EXPECT_EQ(network_.routing_dump(), before_);
    }
}

// Up with the proxy and the kill switch, the tunnel that lost its routes
// still never lets the LAN out by the WAN; the service's stop lifts the
// switch until the tunnel's next event, and a package that cannot be read
// keeps it as it is.
TEST_P(PolicyRouting, TheKillSwitchHoldsWhenTheTunnelLosesItsRoutes)
{
    store({"wireguard.global.global_proxy=1", "wireguard.global.killswitch=1"});
    netifd("setup");
    EXPECT_EQ(network_.run("ip route show table 8000"),
              "default dev wgclient proto 89 scope link metric 4294967294 \n"
              "unreachable default proto 89 metric 4294967295 \n");
    network_.run("ip route del default dev wgclient table 8000 metric 4294967294 proto 89");
    EXPECT_EQ(way(lan_to_internet4), "unreachable");
    EXPECT_EQ(way(router_to_internet4), "eth0");

    int status = -1;
    policy("unblock", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(network_.run("ip route show table 8000"),
              "default dev wgclient proto 89 scope link metric 4294967294 \n")
        << "the proxy's route made again, the kill switch's gone";
    // The tunnel's next event applies the switch again.
    netifd("teardown");
    EXPECT_EQ(way(lan_to_internet4), "unreachable");
    const std::string blocked = network_.routing_dump();
    sandbox_.write("/etc/config/wireguard", "config global 'global'\n\toption killswitch '1\n");
    const std::string out = policy("apply", &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_TRUE(holds(out, "the wireguard package cannot be read; the proxy and the kill switch are "
                           "left as they are"))
        << out;
    EXPECT_EQ(network_.routing_dump(), blocked);
}

// A route of someone else where the kill switch's would go is left to its
// owner, and said; the rest of the policy goes on.
TEST_P(PolicyRouting, ARouteOfSomeoneElseInOurPlaceStays)
{
    network_.run("ip route add unreachable default table 8000 metric 4294967295 proto static");
    store({"wireguard.global.global_proxy=1", "wireguard.global.killswitch=1"});
    int status = -1;
    const std::string out = policy("apply", &status);
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(holds(out, "ip -4 route add unreachable default table 8000 metric 4294967295 proto 89:"))
        << out;
    EXPECT_EQ(network_.run("ip route show table 8000"), "unreachable default proto static metric 4294967295 \n");
    EXPECT_TRUE(holds(network_.run("ip -6 route show table 8000"), "unreachable default dev lo proto 89"));
    store({"network.wgclient.disabled=1"});
    policy("apply");
    EXPECT_EQ(network_.run("ip route show table 8000"), "unreachable default proto static metric 4294967295 \n");
}

// The service the module reloads at every start and stop, run as its
// "#!/bin/sh /etc/rc.common" line runs it, under the procd stand-in.
TEST_P(PolicyRouting, TheKillSwitchServiceAppliesTheSwitchesAndItsStopLiftsThem)
{
    sandbox_.shell("cp -a " + quoted(source_path("tests/fakes/openwrt")) + "/. " + quoted(sandbox_.root()) + "/");
    const auto service = [&](const std::string &action, const std::string &environment = "") {
        int status = -1;
        const std::string out = router(environment + GetParam() + " " + quoted(sandbox_.path("/etc/rc.common")) +
                                           " " + quoted(sandbox_.path("/etc/init.d/killswitch")) + " " + action,
                                       &status);
        EXPECT_EQ(status, 0) << action << ": " << out;
    };
    store({"wireguard.global.killswitch=1", "wireguard.global.global_proxy=1"});
    service("enable");
    EXPECT_TRUE(sandbox_.exists("/etc/rc.d/S19killswitch"));
    service("start");
    EXPECT_EQ(way(lan_to_internet4), "unreachable");
    EXPECT_EQ(way(lan_to_internet6), "unreachable");
    EXPECT_TRUE(holds(sandbox_.read("/procd.log"), "trigger killswitch config wireguard"));
    service("stop");
    EXPECT_EQ(network_.routing_dump(), before_);
    policy("apply");
    EXPECT_EQ(network_.routing_dump(), before_) << "the stop holds through other events until the next start or reload";
    service("reload");
    EXPECT_EQ(way(lan_to_internet4), "unreachable");
    service("stop", "PKG_UPGRADE=1 ");
    EXPECT_EQ(way(lan_to_internet4), "unreachable") << "an upgrade's stop keeps the switch on";
    store({"wireguard.global.killswitch=0"});
    service("reload");
    EXPECT_EQ(network_.routing_dump(), before_);
}

INSTANTIATE_TEST_SUITE_P(Shells, PolicyRouting, testing::ValuesIn(shells), shell_name);

} // namespace
