// The netifd harness itself: a handler that gets netifd's API wrong is
// caught as netifd catches it, and the handler is given its configuration
// as netifd gives it (declared options only, ints and booleans read as
// netifd reads them).
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell_script.h"

using namespace packaging_tests;
using testing_support::Sandbox;
using testing_support::source_path;

namespace {

using Lines = std::vector<std::string>;

class NetifdHarness : public testing::TestWithParam<const char *> {
protected:
    void SetUp() override
    {
        if (!shell_available(GetParam()))
            GTEST_SKIP() << GetParam() << " is not installed (scripts/setup-deps.sh)";
        install_uci(sandbox);
        sandbox.shell("mkdir -p " + quoted(sandbox.path("/lib/netifd/proto")) + " && cp " +
                      quoted(source_path("tests/packaging/fakes/careless.sh")) + " " +
                      quoted(sandbox.path("/lib/netifd/proto/careless.sh")));
        sandbox.write("/etc/config/network",
                      sandbox.read("/etc/config/network") +
                          "\nconfig interface 'careless'\n"
                          "\toption proto 'careless'\n"
                          "\toption config 'peer_1 \"it'\\''s\" \\\\ \t|'\n"
                          "\toption mtu 'abc'\n"
                          "\toption nohostroute 'yes'\n"
                          "\toption ignored 'not declared'\n");
    }

    ScriptRun netifd(const std::string &command) const
    {
        return run_netifd(sandbox, GetParam(), command, "careless");
    }

    Sandbox sandbox;
};

TEST_P(NetifdHarness, CatchesWhatNetifdRefusesOrDrops)
{
    ScriptRun setup = netifd("setup");
    EXPECT_EQ(setup.status, 0) << setup.err;
    EXPECT_EQ(setup.out, "config=[peer_1 \"it's\" \\\\ \t|] mtu=[] nohostroute=[1]\n");
    EXPECT_EQ(sandbox.fake_log(),
              (Lines{"netifd setup careless",
                     "proto_add_host_dependency careless vpn.example.net",
                     "netifd refused proto_add_host_dependency careless vpn.example.net: "
                     "'vpn.example.net' is not an address",
                     "proto_add_host_dependency wan 198.51.100.7",
                     "netifd refused proto_add_host_dependency 'wan': not the interface being set up "
                     "(careless)",
                     "proto_send_update careless",
                     "netifd refused proto_send_update careless: no proto_init_update before",
                     "proto_init_update careless 1",
                     "proto_add_ipv4_address 10.0.0.2 33",
                     "proto_add_ipv4_address 10.0.0.3 255.255.255.0",
                     "proto_add_ipv4_address 010.0.0.4 32",
                     "proto_add_ipv6_address fd00::2 64",
                     "proto_add_ipv6_address 10.0.0.5 64",
                     "proto_add_dns_server 10.64.0.1",
                     "proto_send_update careless",
                     "netifd ignored IPv4 address '10.0.0.2/33'",
                     "netifd ignored IPv4 address '010.0.0.4/32'",
                     "netifd ignored IPv6 address '10.0.0.5/64'",
                     "netifd careless up",
                     "hotplug iface ifup careless"}));
    EXPECT_EQ(sandbox.read("/fake/ubus/network.interface.careless.status"),
              R"({"up":true,"pending":false,"available":true,"autostart":true,"proto":"careless",)"
              R"("device":"careless","l3_device":"careless",)"
              R"("ipv4-address":[{"address":"10.0.0.3","mask":24}],)"
              R"("ipv6-address":[{"address":"fd00::2","mask":64}],"dns-server":["10.64.0.1"]})"
              "\n");

    sandbox.clear_fake_log();
    ScriptRun teardown = netifd("teardown");
    EXPECT_EQ(teardown.status, 0) << teardown.err;
    EXPECT_EQ(sandbox.fake_log(),
              (Lines{"netifd teardown careless",
                     "proto_add_host_dependency careless 198.51.100.7",
                     "netifd refused proto_add_host_dependency careless 198.51.100.7: "
                     "the interface is being torn down",
                     "proto_setup_failed careless",
                     "netifd refused proto_setup_failed careless: the interface is being torn down",
                     "netifd careless down",
                     "hotplug iface ifdown careless"}));
}

INSTANTIATE_TEST_SUITE_P(Shells, NetifdHarness, testing::ValuesIn(shells), shell_name);

} // namespace
