// The tunnel's DNS on a router: setup_vpn_dns run by each shell in a network
// namespace laid out as a router, with a real dnsmasq as the router's DNS
// server, started by the dnsmasq init script's stand-in from a generated
// configuration as OpenWrt's writes it. Two more namespaces hold the DNS
// servers: one behind the tunnel's stand-in (a veth pair: its far end is
// the server's side) answering 10.1.1.1 to every name, one on the WAN
// answering 10.2.2.2; each logs the names it was asked for.
#include <sstream>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "package_makefile.h"
#include "peer_fixtures.h"
#include "platform_router.h"

using namespace packaging_tests;
using namespace testing_support;

namespace {

const char *const tunnel_answer = "10.1.1.1";
const char *const wan_answer = "10.2.2.2";
const char *const conf_dir = "/tmp/dnsmasq.d";
const char *const dns_file = "/tmp/dnsmasq.d/wgclient-dns.conf";
const char *const record = "/tmp/resolv.conf.d/resolv.conf.wg";

class VpnDns : public PlatformRouter {
protected:
    void SetUp() override
    {
        PlatformRouter::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (network_.run("command -v dnsmasq").empty())
            GTEST_SKIP() << "dnsmasq is not installed (scripts/setup-deps.sh)";
        ASSERT_TRUE(tunnel_side_.created() && wan_side_.created());
        network_.run("ip link del wgclient");
        tunnel_device();
        int status = -1;
        const std::string out = network_.run("ip link set wanpeer netns " + wan_side_.name(), &status);
        ASSERT_EQ(status, 0) << out;
        far_end(wan_side_, "wanpeer", "198.51.100.53", "198.51.100.1");
        serve(tunnel_side_, "10.9.0.53", tunnel_answer, "tunnel");
        serve(wan_side_, "198.51.100.53", wan_answer, "wan");

        sandbox_.shell("cp -a " + quoted(source_path("tests/fakes/openwrt")) + "/. " + quoted(sandbox_.root()) +
                       "/ && mkdir -p " + quoted(sandbox_.path(conf_dir)) + " " +
                       quoted(sandbox_.path("/tmp/resolv.conf.d")) + " " + quoted(sandbox_.path("/var/etc")));
        // A scoped link-local server and one whose port is not one (left out).
        sandbox_.write("/tmp/resolv.conf.d/resolv.conf.auto", "# Interface wan\nnameserver 198.51.100.53\n"
                                                              "nameserver fe80::1%eth0\nnameserver 198.51.100.9#0\n");
        // The lines of OpenWrt's generated configuration that matter here,
        // on 127.0.0.1 only; what it does with DHCP is no concern of ours.
        sandbox_.write("/var/etc/dnsmasq.conf.cfg01411c",
                       "# auto-generated config file from /etc/config/dhcp\n"
                       "no-hosts\ndomain-needed\nlisten-address=127.0.0.1\nbind-interfaces\n"
                       "server=/lan/\n"
                       "resolv-file=" + sandbox_.path("/tmp/resolv.conf.d/resolv.conf.auto") + "\n"
                       "conf-dir=" + sandbox_.path(conf_dir) + "\n"
                       "log-queries\nlog-facility=" + sandbox_.path("/router-dns.log") + "\n");
        sandbox_.write("/etc/config/system", "config timeserver 'ntp'\n\tlist server '0.openwrt.pool.ntp.org'\n"
                                             "\tlist server 'time.example.org'\n");
        sandbox_.write("/etc/config/network", sandbox_.read("/etc/config/network") +
                                                  "\nconfig interface 'wgclient'\n\toption proto 'wgclient'\n"
                                                  "\toption config 'peer_7'\n\toption disabled '0'\n");
        add_sections(sandbox_, "config peers 'peer_7'\n"
                               "\toption private_key '" + client_key + "'\n"
                               "\toption public_key '" + server_key + "'\n"
                               "\toption address_v4 '10.9.0.2/24'\n"
                               "\toption dns '10.9.0.53'\n"
                               "\toption end_point 'vpn.example.net:51820'\n");
        ASSERT_TRUE(dnsmasq("start").empty());
    }

    void TearDown() override
    {
        if (sandbox_.exists("/var/run/dnsmasq"))
            dnsmasq("stop");
        sandbox_.shell("for file in " + quoted(sandbox_.root()) + "/upstream-*.pid; do"
                       " [ -f \"$file\" ] && kill \"$(cat \"$file\")\"; done; true");
    }

    // The tunnel's stand-in: a veth pair whose far end is the tunnel
    // server's side, as netifd makes the device anew on every setup.
    void tunnel_device() const
    {
        int status = -1;
        const std::string out = network_.run("set -e; ip link add wgclient type veth peer name wgpeer;"
                                             " ip link set wgpeer netns " + tunnel_side_.name() +
                                                 "; ip link set wgclient up; ip addr add 10.9.0.2/24 dev wgclient",
                                             &status);
        ASSERT_EQ(status, 0) << out;
        far_end(tunnel_side_, "wgpeer", "10.9.0.53", "10.9.0.1");
    }

    // The far end of a link: up, with a DNS server's address and the
    // gateway's.
    void far_end(const Namespace &side, const char *device, const char *server, const char *gateway) const
    {
        int status = -1;
        const std::string out = side.run(std::string("set -e; ip link set lo up; ip link set ") + device +
                                             " up; ip addr add " + server + "/24 dev " + device +
                                             "; ip addr add " + gateway + "/24 dev " + device,
                                         &status);
        ASSERT_EQ(status, 0) << out;
    }

    // A DNS server on SIDE answering ANSWER to every name, logging each.
    void serve(const Namespace &side, const char *address, const char *answer, const std::string &name) const
    {
        int status = -1;
        const std::string out = side.run(
            std::string("dnsmasq --conf-file=/dev/null --no-hosts --no-resolv --bind-interfaces --listen-address=") +
                address + " --address=/#/" + answer + " --user=root --group=root --pid-file=" +
                quoted(sandbox_.path("/upstream-" + name + ".pid")) +
                " --log-queries --log-facility=" + quoted(sandbox_.path("/upstream-" + name + ".log")),
            &status);
        ASSERT_EQ(status, 0) << out;
    }

    std::string dnsmasq(const std::string &action) const
    {
        int status = -1;
        std::string out = router(quoted(sandbox_.path("/etc/init.d/dnsmasq")) + " " + action, &status);
        return status == 0 ? out : "exit " + std::to_string(status) + ": " + out;
    }

    std::string setup(const std::string &arguments, int *status = nullptr) const
    {
        return piece("/usr/bin/setup_vpn_dns", arguments, status);
    }

    // The router's answer for a name ("" for none), as a LAN client gets it.
    std::string resolve(const std::string &name) const
    {
        const std::string out =
            network_.run("busybox nslookup -type=a -timeout=1 -retry=1 " + quoted(name) + " 127.0.0.1");
        const std::string::size_type at = out.rfind("Address: ");
        if (at == std::string::npos || out.find("Name:") == std::string::npos)
            return "";
        return out.substr(at + 9, out.find('\n', at) - at - 9);
    }

    bool asked(const char *side, const std::string &name) const
    {
        return holds(sandbox_.read(std::string("/upstream-") + side + ".log"), "query[A] " + name + " ");
    }

    Namespace tunnel_side_{sandbox_};
    Namespace wan_side_{sandbox_};
};

// Up sends the LAN's names through the tunnel and keeps the names the router
// needs by the WAN on the WAN's servers; down gives dnsmasq back exactly
// what it had.
TEST_P(VpnDns, UpAsksTheTunnelsServersAndDownGivesTheWansBack)
{
    EXPECT_EQ(resolve("before.example.com"), wan_answer);
    const std::string fake_log = sandbox_.read("/fake.log");

    int status = -1;
    std::string out = setup("up wgclient", &status);
    ASSERT_EQ(status, 0) << out;
    const std::string file = sandbox_.read(dns_file);
    EXPECT_TRUE(holds(file, "\nno-resolv\nserver=10.9.0.53@wgclient\n"
                            "server=/vpn.example.net/0.openwrt.pool.ntp.org/time.example.org/198.51.100.53\n"
                            "server=/vpn.example.net/0.openwrt.pool.ntp.org/time.example.org/fe80::1%eth0\n"))
        << file;
    EXPECT_TRUE(holds(file, "\n# device wgclient index " + network_.run("cat /sys/class/net/wgclient/ifindex")))
        << file;
    EXPECT_EQ(sandbox_.read(record), "nameserver 10.9.0.53\n");
    EXPECT_TRUE(holds(sandbox_.read("/fake.log").substr(fake_log.size()), "/etc/init.d/dnsmasq restart"));

    EXPECT_EQ(resolve("lan.example.com"), tunnel_answer);
    EXPECT_TRUE(asked("tunnel", "lan.example.com"));
    EXPECT_FALSE(asked("wan", "lan.example.com"));
    EXPECT_EQ(resolve("vpn.example.net"), wan_answer);
    EXPECT_EQ(resolve("time.example.org"), wan_answer);

    // Again, nothing changed: dnsmasq is not restarted.
    const std::string restarted = sandbox_.read("/fake.log");
    out = setup("up wgclient", &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(sandbox_.read("/fake.log"), restarted);

    out = setup("down wgclient", &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_FALSE(sandbox_.exists(dns_file));
    EXPECT_FALSE(sandbox_.exists(record));
    EXPECT_EQ(resolve("after.example.com"), wan_answer);
}

// An IPv6 server of a tunnel that carries IPv6 is asked through it too, by
// a host route of ours through the device, which goes with the tunnel's
// DNS; one of a tunnel without IPv6 is left out.
TEST_P(VpnDns, AnIpv6ServerIsAskedThroughTheTunnelThatCarriesIpv6)
{
    network_.run("ip -6 addr add fd00::2/64 dev wgclient nodad");
    tunnel_side_.run("ip -6 addr add fd00::1/64 dev wgpeer nodad; ip -6 addr add 2001:db8:9::53/128 dev wgpeer nodad");
    serve(tunnel_side_, "2001:db8:9::53", tunnel_answer, "tunnel6");
    store({"wireguard.peer_7.dns=2001:db8:9::53", "wireguard.peer_7.address_v6=fd00::2/64"});

    int status = -1;
    std::string out = setup("up wgclient", &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_TRUE(holds(out, "the DNS server 2001:db8:9::53 is left out: the tunnel does not carry IPv6")) << out;
    EXPECT_FALSE(sandbox_.exists(dns_file));

    store({"wireguard.peer_7.ipv6_enable=1"});
    out = setup("up wgclient", &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_TRUE(holds(sandbox_.read(dns_file), "\nserver=2001:db8:9::53@wgclient\n"));
    EXPECT_EQ(network_.run("ip -6 route show 2001:db8:9::53"), "2001:db8:9::53 dev wgclient proto 89 metric 1024 pref medium\n");
    EXPECT_EQ(resolve("six.example.com"), tunnel_answer);
    EXPECT_TRUE(asked("tunnel6", "six.example.com"));

    out = setup("down wgclient", &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(network_.run("ip -6 route show 2001:db8:9::53"), "");
}

// The platform package's removal (not its upgrade) gives dnsmasq its own
// servers back while the tunnel still runs: the script that would do it
// later is about to go.
TEST_P(VpnDns, RemovingThePlatformPackageGivesTheWansServersBack)
{
    setup("up wgclient");
    ASSERT_TRUE(sandbox_.exists(dns_file));
    const PackageMakefile makefile = read_package_makefile(read_file(package_makefile_path()));
    const std::string prerm = makefile.packages.at("wg-client-platform").scripts.at("prerm");
    sandbox_.write("/prerm", prerm);
    for (const char *upgrade : {"1", ""}) {
        SCOPED_TRACE(*upgrade ? "upgrade" : "removal");
        int status = -1;
        const std::string out = router(std::string("PKG_UPGRADE=") + upgrade + " " + GetParam() + " " +
                                           quoted(sandbox_.path("/prerm")),
                                       &status);
        EXPECT_EQ(status, 0) << out;
        EXPECT_EQ(sandbox_.exists(dns_file), *upgrade != 0);
        EXPECT_EQ(resolve("lan.example.com"), *upgrade ? tunnel_answer : wan_answer);
    }
}

// A peer's dns and end point come from imported files and provider answers:
// no value of them makes a line of dnsmasq's file other than the expected
// ones, or a command; unfit servers are left out and said.
TEST_P(VpnDns, HostileValuesOfThePeerNeverReachDnsmasq)
{
    struct Case {
        const char *dns;
        const char *end_point;
        const char *servers; // the server= lines of the tunnel, "" for no file
        const char *absent = "6.6.6.6"; // a text the file must not hold
    } cases[] = {
        {"10.9.0.53, 1.1.1.1", "vpn.example.net:51820", "server=10.9.0.53@wgclient\nserver=1.1.1.1@wgclient\n"},
        {"10.9.0.53@eth0", "vpn.example.net:51820", ""},
        {"10.9.0.53#5353 127.0.0.1 0.0.0.0 224.0.0.1 01.2.3.4 1.2.3.256", "vpn.example.net:51820", ""},
        {"::1 fe80::1 2001:db8::53", "vpn.example.net:51820", ""},
        {"$(touch${IFS}/tmp/owned) `touch /tmp/owned` ;touch", "vpn.example.net:51820", ""},
        {"/#/6.6.6.6 server=6.6.6.6 conf-file=/etc/passwd", "vpn.example.net:51820", ""},
        {"10.9.0.53", "evil/#/6.6.6.6:51820", "server=10.9.0.53@wgclient\n"},
        {"10.9.0.53", "$(touch /tmp/owned):51820", "server=10.9.0.53@wgclient\n"},
        {"10.9.0.53", "[2001:db8::1]:51820", "server=10.9.0.53@wgclient\n"},
        // Loopback and multicast behind an IPv4-mapped spelling.
        {"::ffff:127.0.0.1 ::ffff:224.0.0.251 ::ffff:0.0.0.0", "vpn.example.net:51820", ""},
        // A single label would send a whole top-level domain by the WAN.
        {"10.9.0.53", "com:51820", "server=10.9.0.53@wgclient\n", "/com/"},
        // A backslash sequence in the end point stays text: no fact of its own.
        {"10.9.0.53", "x\\niface eth0:51820", "server=10.9.0.53@wgclient\n", "@eth0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.dns) + " / " + c.end_point);
        store({std::string("wireguard.peer_7.dns=") + c.dns, std::string("wireguard.peer_7.end_point=") + c.end_point});
        int status = -1;
        const std::string out = setup("up wgclient", &status);
        EXPECT_EQ(status, 0) << out;
        EXPECT_FALSE(sandbox_.exists("/tmp/owned"));
        EXPECT_NE(access("/tmp/owned", F_OK), 0);
        if (!*c.servers) {
            EXPECT_FALSE(sandbox_.exists(dns_file)) << sandbox_.read(dns_file);
            EXPECT_TRUE(holds(out, "dnsmasq keeps its own")) << out;
            EXPECT_EQ(resolve("lan.example.com"), wan_answer);
            continue;
        }
        // Each line of the file is one of ours: the tunnel's servers, the
        // names' servers, no-resolv, comments.
        const std::string file = sandbox_.read(dns_file);
        std::istringstream lines(file);
        std::string tunnel_servers, others;
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("server=", 0) == 0 && holds(line, "@wgclient"))
                tunnel_servers += line + "\n";
            else if (line.rfind("#", 0) != 0 && line != "no-resolv" && line.rfind("server=/", 0) != 0)
                others += line + "\n";
        }
        EXPECT_EQ(tunnel_servers, c.servers);
        EXPECT_EQ(others, "");
        EXPECT_FALSE(holds(file, "6.6.6.6")) << file;
        EXPECT_FALSE(holds(file, c.absent)) << file;
        EXPECT_FALSE(holds(file, "owned")) << file;
        EXPECT_EQ(resolve("lan.example.com"), tunnel_answer);
        setup("down wgclient");
    }
}

// With the kill switch on, the LAN's names are never asked by the WAN while
// the tunnel is enabled, not even while its device is gone; the router's
// own names still are. The device coming back (a new one) restarts dnsmasq
// on it; the tunnel's stop gives the WAN's servers back.
TEST_P(VpnDns, TheKillSwitchKeepsTheLansNamesOffTheWan)
{
    store({"wireguard.global.killswitch=1"});
    network_.run("ip link set wgclient down");
    // As at boot: the tunnel does not come up, the WAN does.
    int status = -1;
    std::string out = router(std::string("INTERFACE=wan ACTION=ifup ") + GetParam() + " -c '. " +
                                 sandbox_.path("/etc/hotplug.d/iface/60-wgclient-policy") + "'",
                             &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_TRUE(holds(sandbox_.read(dns_file), "server=10.9.0.53@wgclient\n"));
    EXPECT_EQ(resolve("blocked.example.com"), "");
    EXPECT_FALSE(asked("wan", "blocked.example.com"));
    EXPECT_EQ(resolve("vpn.example.net"), wan_answer);

    network_.run("ip link set wgclient up");
    out = setup("up wgclient", &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(resolve("through.example.com"), tunnel_answer);

    // The tunnel taken down and made anew, as netifd does on a restart.
    network_.run("ip link del wgclient");
    EXPECT_EQ(setup("up wgclient", &status), "");
    EXPECT_EQ(resolve("gone.example.com"), "");
    EXPECT_FALSE(asked("wan", "gone.example.com"));
    tunnel_device();
    setup("up wgclient", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(resolve("back.example.com"), tunnel_answer);

    // The service's stop lifts the switch: the device is gone, the WAN's
    // servers are back.
    network_.run("ip link set wgclient down");
    out = setup("unblock wgclient", &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(resolve("unblocked.example.com"), wan_answer);

    store({"network.wgclient.disabled=1"});
    out = setup("up wgclient", &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_FALSE(sandbox_.exists(dns_file));
    EXPECT_EQ(resolve("stopped.example.com"), wan_answer);
}

// A run that cannot finish leaves dnsmasq on what worked before: a package
// that cannot be read changes nothing, and neither does a conf-dir that
// is a link planted in its place.
TEST_P(VpnDns, AFailedUpLeavesThePreviousState)
{
    int status = -1;
    setup("up wgclient", &status);
    ASSERT_EQ(status, 0);
    const std::string file = sandbox_.read(dns_file);

    const std::string package = sandbox_.read("/etc/config/wireguard");
    sandbox_.write("/etc/config/wireguard", "config global 'global'\n\toption killswitch '1\n");
    std::string out = setup("up wgclient", &status);
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(holds(out, "the wireguard package cannot be read; DNS is left as it is")) << out;
    EXPECT_EQ(sandbox_.read(dns_file), file);
    EXPECT_EQ(resolve("kept.example.com"), tunnel_answer);
    sandbox_.write("/etc/config/wireguard", package);

    // The folder swapped for a link to somewhere else: nothing is written
    // there, the record stays, the state stays.
    sandbox_.shell("mkdir " + quoted(sandbox_.path("/elsewhere")) + " && mv " + quoted(sandbox_.path(conf_dir)) +
                   " " + quoted(sandbox_.path("/tmp/dnsmasq.real")) + " && ln -s " +
                   quoted(sandbox_.path("/elsewhere")) + " " + quoted(sandbox_.path(conf_dir)));
    store({"wireguard.peer_7.dns=10.9.0.54"});
    out = setup("up wgclient", &status);
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(holds(out, "is not a folder of its own")) << out;
    EXPECT_EQ(sandbox_.shell("ls -A " + quoted(sandbox_.path("/elsewhere"))), "");
    EXPECT_EQ(sandbox_.read(record), "nameserver 10.9.0.53\n");
}

// The text dnsmasq's init script is still writing is no instance of its own;
// a plan that cannot be made changes nothing, the record included.
TEST_P(VpnDns, AHalfWrittenInstanceAndAFailedPlanChangeNothing)
{
    int status = -1;
    setup("up wgclient", &status);
    ASSERT_EQ(status, 0);
    const std::string file = sandbox_.read(dns_file);
    sandbox_.shell("mkdir " + quoted(sandbox_.path("/tmp/half.d")));
    sandbox_.write("/var/etc/dnsmasq.conf.cfg01411c.4242", "conf-dir=" + sandbox_.path("/tmp/half.d") + "\n");
    store({"wireguard.peer_7.dns=10.9.0.54"});
    std::string out = setup("up wgclient", &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(sandbox_.shell("ls -A " + quoted(sandbox_.path("/tmp/half.d"))), "");
    EXPECT_EQ(sandbox_.read(record), "nameserver 10.9.0.54\n");

    // An awk that fails before its plan: the file and the record stay.
    sandbox_.write("/bin/awk", "#!/bin/sh\nexit 2\n");
    sandbox_.shell("chmod 755 " + quoted(sandbox_.path("/bin/awk")));
    const std::string kept = sandbox_.read(dns_file);
    out = setup("down wgclient", &status);
    sandbox_.shell("rm " + quoted(sandbox_.path("/bin/awk")));
    EXPECT_EQ(status, 1) << out;
    EXPECT_TRUE(holds(out, "the DNS plan could not be made; DNS is left as it is")) << out;
    EXPECT_EQ(sandbox_.read(dns_file), kept);
    EXPECT_EQ(sandbox_.read(record), "nameserver 10.9.0.54\n");
    EXPECT_NE(kept, file);
}

INSTANTIATE_TEST_SUITE_P(Shells, VpnDns, testing::ValuesIn(shells), shell_name);

} // namespace
