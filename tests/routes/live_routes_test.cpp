// The route methods and the route-update script against a real routing
// table: a network namespace of its own per test, with a stand-in
// `wgclient` device, a WAN device holding the default route and a LAN
// device. The machine's own routes are never touched.
#include <random>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "frame/quoting.h"
#include "routes/detached_commands.h"
#include "routes/test_root.h"
#include "support/sandbox.h"

using namespace testing_support;

namespace {

const std::string wan_default = "default via 198.51.100.1 dev eth0";
const std::string lan_route = "192.168.8.0/24 dev lanx proto kernel scope link src 192.168.8.1";

// A network namespace, deleted again with everything in it.
class Namespace {
public:
    explicit Namespace(const Sandbox &sandbox) : sandbox_(sandbox)
    {
        std::random_device random;
        name_ = "wgr-" + std::to_string(::getpid()) + "-" + std::to_string(random() % 1000000);
        sandbox_.shell("ip netns add " + name_ + " 2>&1", &status_);
    }
    ~Namespace()
    {
        if (created())
            sandbox_.shell("ip netns del " + name_);
    }
    Namespace(const Namespace &) = delete;
    Namespace &operator=(const Namespace &) = delete;

    bool created() const { return status_ == 0; }

    // A shell line run inside, with the build's tools (rpc-host, quci) on PATH.
    std::string run(const std::string &line, int *status = nullptr) const
    {
        return sandbox_.shell("ip netns exec " + name_ + " env PATH=\"" + build_path("") +
                                  ":$PATH\" sh -c " + wg::shell_quote(line) + " 2>&1",
                              status);
    }

    // The router's devices: the tunnel stand-in (a dummy device where the
    // kernel has them, else one end of a veth pair), WAN and LAN.
    bool make_router_devices() const
    {
        int status = 0;
        run("ip link add wgclient type dummy || ip link add wgclient type veth peer name wgpeer",
            &status);
        if (status != 0)
            return false;
        run("set -e; ip link add eth0 type veth peer name wanpeer;"
            " ip link add lanx type veth peer name lanpeer;"
            " for device in lo wgclient wgpeer eth0 wanpeer lanx lanpeer; do"
            "   ip link set \"$device\" up 2>/dev/null || true; done;"
            " ip addr add 10.9.0.2/24 dev wgclient;"
            " ip -6 addr add 2001:db8:9::2/64 dev wgclient nodad;"
            " ip addr add 198.51.100.2/24 dev eth0;"
            " ip addr add 192.168.8.1/24 dev lanx;"
            " ip route add default via 198.51.100.1 dev eth0",
            &status);
        return status == 0;
    }

private:
    const Sandbox &sandbox_;
    std::string name_;
    int status_ = -1;
};

// The line of `ip route show` output for a destination, "" when none.
std::string route_line(const std::string &routes, const std::string &destination)
{
    std::istringstream in(routes);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(destination + " ", 0) == 0)
            return line;
    return "";
}

bool holds(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

class LiveRoutes : public ::testing::Test {
protected:
    void SetUp() override
    {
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
        EXPECT_TRUE(commands_.wait_all());
        return parse_json(out.empty() ? "{}" : out);
    }

    std::string routes(const std::string &selector) const
    {
        return network_.run("ip " + selector + " 2>/dev/null");
    }

    // The rule number get_route_list answers for a destination.
    int rule_of(const std::string &family_key, const std::string &dest)
    {
        Json list = call("get_route_list", R"({"group_id":1,"peer_id":5})");
        json_t *rules = json_object_get(list.get(), family_key.c_str());
        for (std::size_t i = 0; i < json_array_size(rules); ++i) {
            json_t *rule = json_array_get(rules, i);
            if (dest == json_string_value(json_object_get(rule, "dest")))
                return static_cast<int>(json_integer_value(json_object_get(rule, "rule_id")));
        }
        ADD_FAILURE() << "no rule for " << dest << " in " << dump_json(list.get());
        return -1;
    }

    std::string rule_call(int rule, int flag)
    {
        return R"({"group_id":1,"peer_id":5,"route_flag":)" + std::to_string(flag) +
               R"(,"rule_id":)" + std::to_string(rule);
    }

    DetachedCommands commands_;
    Sandbox sandbox_{Sandbox::Options{.fake_ip = false}};
    Namespace network_{sandbox_};
};

} // namespace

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
    EXPECT_EQ(err_code(call("add_route",
                            R"({"group_id":1,"peer_id":6,"route_flag":4,"dest":"10.66.0.0/16"})")),
              0);

    const std::string ipv4 = routes("-4 route show dev wgclient");
    const std::string link_route = route_line(ipv4, "10.20.0.0/16");
    EXPECT_TRUE(holds(link_route, "scope link") && holds(link_route, "metric 30") &&
                holds(link_route, "mtu 1400"))
        << ipv4;
    const std::string gateway_route = route_line(ipv4, "172.16.0.0/12");
    EXPECT_TRUE(holds(gateway_route, "via 10.9.0.1") && !holds(gateway_route, "scope link"))
        << ipv4;
    EXPECT_EQ(route_line(ipv4, "10.66.0.0/16"), "") << "another peer's rule: " << ipv4;
    EXPECT_EQ(route_line(ipv4, "192.168.8.0/24"), "") << ipv4;
    EXPECT_NE(route_line(routes("-4 route show table 8000"), "default dev wgclient"), "");

    const std::string ipv6 = routes("-6 route show dev wgclient");
    const std::string ipv6_link = route_line(ipv6, "2001:db8:1::/48");
    EXPECT_TRUE(holds(ipv6_link, "metric 7") && holds(ipv6_link, "mtu 1300")) << ipv6;
    EXPECT_TRUE(holds(route_line(ipv6, "2001:db8:2::/48"), "via 2001:db8:9::1")) << ipv6;

    const std::string main_table = routes("-4 route show table main");
    EXPECT_TRUE(holds(main_table, wan_default)) << main_table;
    EXPECT_TRUE(holds(main_table, lan_route)) << main_table;
}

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
    EXPECT_EQ(err_code(call("set_route", rule_call(odd_rule, 4) + "}")), 0);

    std::string ipv4 = routes("-4 route show dev wgclient");
    EXPECT_EQ(route_line(ipv4, "10.20.0.0/16"), "") << ipv4;
    EXPECT_TRUE(holds(route_line(ipv4, "10.21.0.0/16"), "metric 31")) << ipv4;
    const std::string tunnel_table = routes("-4 route show table 8000");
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
    EXPECT_EQ(routes("-4 route show table 8000"), "");
    EXPECT_EQ(route_line(routes("-6 route show dev wgclient"), "2001:db8:1::/48"), "");

    const std::string main_table = routes("-4 route show table main");
    EXPECT_TRUE(holds(main_table, wan_default)) << main_table;
    EXPECT_TRUE(holds(main_table, lan_route)) << main_table;
}

TEST_F(LiveRoutes, ScriptRemovesOnlyRoutesItMade)
{
    const std::string script = sandbox_.path("/etc/wireguard/scripts/wgclient-route-update.sh");
    const std::string run_script =
        "WG_CLIENT_ROOT=" + wg::shell_quote(sandbox_.root()) + " " + wg::shell_quote(script) +
        " wgclient 0";
    const std::string package = sandbox_.read("/etc/config/wireguard");
    const std::string kept = rule_text(1, "\toption peer_id '5'\n\toption route_flag '4'\n"
                                          "\toption dest '10.1.0.0'\n\toption mask '16'\n");
    const std::string dropped = rule_text(2, "\toption peer_id '5'\n\toption route_flag '6'\n"
                                             "\toption dest '2001:db8:5::'\n\toption mask '48'\n");
    const std::string other_peer = rule_text(3, "\toption peer_id '6'\n\toption route_flag '4'\n"
                                                "\toption dest '10.6.0.0'\n\toption mask '16'\n");
    sandbox_.write("/etc/config/wireguard", package + kept + dropped + other_peer);
    network_.run("ip route add 10.98.0.0/16 dev wgclient proto static;"
                 " ip route add 10.99.0.0/16 dev wgclient");
    int status = -1;
    const std::string first = network_.run(run_script, &status);
    EXPECT_EQ(status, 0) << first;
    EXPECT_NE(route_line(routes("-6 route show dev wgclient"), "2001:db8:5::/48"), "");

    // The rule is gone from the store: its route goes, nothing else does.
    sandbox_.write("/etc/config/wireguard", package + kept + other_peer);
    const std::string second = network_.run(run_script, &status);
    EXPECT_EQ(status, 0) << second;
    EXPECT_EQ(route_line(routes("-6 route show dev wgclient"), "2001:db8:5::/48"), "");
    std::string ipv4 = routes("-4 route show dev wgclient");
    for (const char *destination : {"10.1.0.0/16", "10.98.0.0/16", "10.99.0.0/16"})
        EXPECT_NE(route_line(ipv4, destination), "") << destination << ": " << ipv4;

    // The tunnel moves to peer 6: its rule replaces peer 5's.
    sandbox_.write("/etc/config/network", sandbox_.read("/etc/config/network") +
                                              "\nconfig interface 'wgclient'\n"
                                              "\toption config 'peer_6'\n");
    network_.run(run_script, &status);
    ipv4 = routes("-4 route show dev wgclient");
    EXPECT_EQ(route_line(ipv4, "10.1.0.0/16"), "") << ipv4;
    EXPECT_NE(route_line(ipv4, "10.6.0.0/16"), "") << ipv4;

    // A package that cannot be read changes nothing.
    sandbox_.write("/etc/config/wireguard", package + other_peer + "\noption 'broken\n");
    const std::string broken = network_.run(run_script, &status);
    EXPECT_NE(status, 0) << broken;
    EXPECT_NE(route_line(routes("-4 route show dev wgclient"), "10.6.0.0/16"), "");
}
