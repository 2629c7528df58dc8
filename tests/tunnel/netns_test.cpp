// get_status reads the kernel's real counters of the tunnel's device: the
// host runs inside a network namespace of its own that holds an interface
// named wgclient (a dummy, or a veth pair where dummies cannot be made)
// which has carried some traffic.
#include <cstdlib>
#include <random>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/sandbox.h"
#include "tunnel_support.h"

using namespace testing_support;
using namespace tunnel_test;

namespace {

// A namespace under a name no other test run uses, deleted again at the end.
class NetworkNamespace {
public:
    explicit NetworkNamespace(const Sandbox &sandbox) : sandbox_(sandbox)
    {
        std::random_device random;
        name_ = "wgc-" + std::to_string(getpid()) + "-" + std::to_string(random() % 1000000);
        created_ = run_outside("ip netns add " + name_) == 0;
    }
    ~NetworkNamespace()
    {
        if (created_)
            run_outside("ip netns del " + name_);
    }
    bool created() const { return created_; }
    const std::string &name() const { return name_; }

    // Runs a shell line inside the namespace; its exit status.
    int run(const std::string &line) const
    {
        return run_outside("ip netns exec " + name_ + " sh -c '" + line + "' >/dev/null 2>&1");
    }
    std::string output(const std::string &line) const
    {
        return sandbox_.shell(with_tools("ip netns exec " + name_ + " " + line));
    }

private:
    static std::string with_tools(const std::string &line)
    {
        return "PATH=\"$PATH:/usr/sbin:/sbin\"; " + line;
    }
    int run_outside(const std::string &line) const
    {
        int status = -1;
        sandbox_.shell(with_tools(line + " 2>/dev/null"), &status);
        return status;
    }

    const Sandbox &sandbox_;
    std::string name_;
    bool created_ = false;
};

unsigned long long kernel_counter(const NetworkNamespace &ns, const char *counter)
{
    const std::string text = ns.output(std::string("cat /sys/class/net/wgclient/statistics/") + counter);
    return std::strtoull(text.c_str(), nullptr, 10);
}

} // namespace

TEST(StatusInNamespace, AnswersTheKernelsCountersOfTheDevice)
{
    Sandbox sandbox(Sandbox::Options{.fake_ip = false, .with_wg_tool = true});
    if (access("/bin/bash", X_OK) != 0)
        GTEST_SKIP() << "bash is needed to send test traffic";
    NetworkNamespace ns(sandbox);
    if (!ns.created())
        GTEST_SKIP() << "network namespaces are not allowed here (ip netns add failed)";
    // No IPv6 on the links: router solicitations would change the counters
    // while the test reads them.
    ns.run("sysctl -qw net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1");
    const bool dummy = ns.run("ip link add wgclient type dummy") == 0;
    if (!dummy && ns.run("ip link add wgclient type veth peer name wgc-peer") != 0)
        GTEST_SKIP() << "neither a dummy nor a veth interface can be made in a namespace here";
    ASSERT_EQ(ns.run("ip addr add 10.99.0.1/24 dev wgclient && ip link set wgclient up"), 0);
    // Fixed neighbours: no address resolution traffic follows the test's own.
    std::string traffic = "for i in 1 2 3 4 5; do printf hello >/dev/udp/10.99.0.9/9; done";
    if (!dummy) {
        ASSERT_EQ(ns.run("ip link set wgc-peer up && ip addr add 10.98.0.1/24 dev wgc-peer && "
                         "ip neigh replace 10.98.0.9 lladdr 02:00:00:00:00:09 dev wgc-peer && "
                         "ip neigh replace 10.99.0.9 lladdr 02:00:00:00:00:09 dev wgclient"),
                  0);
        // Sent out of the peer end, so received on wgclient.
        traffic += "; printf inbound >/dev/udp/10.98.0.9/9";
    }
    ASSERT_EQ(ns.run("bash -c \"" + traffic + "\""), 0);

    sandbox.write("/etc/config/wireguard", home_package(sandbox));
    add_interface(sandbox, "\toption proto 'wgclient'\n\toption config 'peer_12'\n"
                           "\toption disabled '0'\n");
    sandbox.write("/fake/ubus/network.interface.wgclient.status",
                  R"j({"up":true,"l3_device":"wgclient","proto":"wgclient"})j");

    const unsigned long long tx_before = kernel_counter(ns, "tx_bytes");
    const unsigned long long rx_before = kernel_counter(ns, "rx_bytes");
    const std::string out = ns.output("'" + build_path("rpc-host") + "' call wg_client get_status '{}'");
    Json answer = parse_json(out);
    EXPECT_EQ(kernel_counter(ns, "tx_bytes"), tx_before) << "the counters moved meanwhile";
    EXPECT_EQ(kernel_counter(ns, "rx_bytes"), rx_before) << "the counters moved meanwhile";

    EXPECT_GT(tx_before, 0u);
    if (!dummy) {
        EXPECT_GT(rx_before, 0u);
    }
    EXPECT_EQ(json_integer_value(json_object_get(answer.get(), "status")), 1);
    EXPECT_EQ(json_integer_value(json_object_get(answer.get(), "tx_bytes")),
              static_cast<json_int_t>(tx_before));
    EXPECT_EQ(json_integer_value(json_object_get(answer.get(), "rx_bytes")),
              static_cast<json_int_t>(rx_before));
    EXPECT_STREQ(json_string_value(json_object_get(answer.get(), "ipv4")), "10.7.0.2/32");
}
