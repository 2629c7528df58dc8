// get_status: the three tunnel states from the bus answer, the addresses
// and counters of an up tunnel, and the configured peer with its end point.
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/sandbox.h"
#include "tunnel/handshake.h"
#include "tunnel_support.h"
#include "wg_client.h"

using namespace testing_support;
using namespace tunnel_test;

namespace {

// A text written here is what the bus answers about the interface. As long as the file is absent,
// the bus gives no answer.
const char bus_answer_file[] = "/fake/ubus/network.interface.wgclient.status";
// The switch that lets get_status look at the bus at all: with disabled '1', or without the
// option, the tunnel is stopped whatever the bus says.
const char enabled_on_home[] = "\toption proto 'wgclient'\n\toption config 'peer_12'\n"
                               "\toption disabled '0'\n";
// The tail of an expected answer, without the closing brace, which is added where it is used.
// Domain and port are the two halves of the peer's end point vpn.example.net:51820.
const char home_peer[] =
    R"j("group_id":3,"peer_id":12,"name":"Amsterdam","domain":"vpn.example.net","port":51820)j";
// What a tunnel without a handshake answers: not up, or wg cannot tell.
const char no_handshake[] = R"j("latest_handshake":-1,"endpoint":"","connected":false,)j";

// Gives the whole answer as text, so a comparison also notices a member that is extra, missing or
// out of order.
std::string status_of(const Sandbox &sandbox)
{
    return dump_json(sandbox.call_here(get_status).get());
}

// Writes the platform's IPv6 switch as a whole file, replacing what the sandbox had there.
void switch_ipv6(const Sandbox &sandbox, bool on)
{
    sandbox.write("/etc/config/qxipv6",
                  std::string("config globals 'globals'\n\toption enabled '") + (on ? "1" : "0") + "'\n");
}

} // namespace

// Status 0 is a tunnel switched off, 2 one that is enabled but not known to be up, and 1 one the
// bus calls up. The stopped rows are given a bus answer of up on purpose: the switch has to win
// over it.
TEST(Status, StateFollowsTheSwitchAndTheBusAnswer)
{
    // When the tunnel is not up, the addresses and counters are answered as empty texts and zeros.
    // An up tunnel leaves out what it cannot find instead.
    const std::string not_up = std::string(R"j({"proxy":false,"status":2,"log":"","ipv4":"","ipv6":"",)j"
                                           R"j("rx_bytes":0,"tx_bytes":0,)j") +
                               no_handshake + home_peer + "}";
    // The wg here has no kernel device to ask: no handshake known.
    const std::string up_without_device =
        std::string(R"j({"proxy":false,"status":1,"log":"",)j") + no_handshake + home_peer + "}";
    // Just the JSON value true counts as up: the text "true", an array or cut-off JSON all give
    // status 2. An up answer needs a device name that is text before the address is told, and a
    // device that exists before the counters are.
    struct Case {
        const char *name;
        const char *interface;
        const char *bus_answer;  // nullptr: the bus gives no answer
        std::string expected;
    } cases[] = {
        {"stopped", "\toption config 'peer_12'\n\toption disabled '1'\n", R"j({"up":true})j",
         answer_with(not_up, R"j({"status":0})j")},
        {"never started", "\toption config 'peer_12'\n", R"j({"up":true})j",
         answer_with(not_up, R"j({"status":0})j")},
        {"no answer", enabled_on_home, nullptr, not_up},
        {"answer not JSON", enabled_on_home, R"j({"up":tru)j", not_up},
        {"empty answer", enabled_on_home, "", not_up},
        {"up false", enabled_on_home, R"j({"up":false,"l3_device":"wgclient"})j", not_up},
        {"up missing", enabled_on_home, R"j({"l3_device":"wgclient"})j", not_up},
        {"up as text", enabled_on_home, R"j({"up":"true"})j", not_up},
        {"answer an array", enabled_on_home, R"j([true])j", not_up},
        {"up, no device", enabled_on_home, R"j({"up":true})j", up_without_device},
        {"up, device not text", enabled_on_home, R"j({"up":true,"l3_device":7})j",
         up_without_device},
        // No such device here: no counters, but the address.
        {"up, device unknown", enabled_on_home, R"j({"up":true,"l3_device":"wgc-none0"})j",
         std::string(R"j({"proxy":false,"status":1,"log":"","ipv4":"10.7.0.2/32",)j") +
             no_handshake + home_peer + "}"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox sandbox;
        sandbox.write("/etc/config/wireguard", home_package(sandbox));
        add_interface(sandbox, c.interface);
        // No file and an empty file are two different rows: a bus that says nothing, and one that
        // answers an empty text.
        if (c.bus_answer)
            sandbox.write(bus_answer_file, c.bus_answer);
        EXPECT_EQ(status_of(sandbox), c.expected);
    }
}

// The IPv6 address is answered only when the device has one: the
// platform's IPv6 switch on and the peer's ipv6_enable "1", the rule the
// protocol handler builds the device by.
TEST(Status, AddressesOfAnUpTunnel)
{
    // Has both things the peer must bring for IPv6, the address and the flag. The platform's
    // switch is then all that differs between the first two rows.
    const char ipv6_peer[] = "\toption address_v6 'fd00::2/128'\n\toption ipv6_enable '1'\n";
    // A missing ipv6 member and an empty one mean different things. It is left out when IPv6 is
    // off for the device, and is "" when IPv6 is on but neither peer nor group has an address. The
    // flag is compared as text, so '01' does not switch it on.
    struct Case {
        const char *name;
        bool ipv6_on;
        const char *peer_options;
        const char *group_options;
        const char *addresses;  // the ipv4 (and ipv6) members expected
    } cases[] = {
        {"ipv6 off", false, ipv6_peer, "", R"j("ipv4":"10.7.0.2/32")j"},
        {"ipv6 on", true, ipv6_peer, "", R"j("ipv4":"10.7.0.2/32","ipv6":"fd00::2/128")j"},
        {"ipv6 on, the peer without it", true,
         "\toption address_v6 'fd00::2/128'\n\toption ipv6_enable '0'\n", "",
         R"j("ipv4":"10.7.0.2/32")j"},
        {"ipv6 on, the peer silent", true, "\toption address_v6 'fd00::2/128'\n", "",
         R"j("ipv4":"10.7.0.2/32")j"},
        {"ipv6 on, a flag that only reads as 1", true,
         "\toption address_v6 'fd00::2/128'\n\toption ipv6_enable '01'\n", "",
         R"j("ipv4":"10.7.0.2/32")j"},
        {"ipv6 on, none anywhere", true, "\toption ipv6_enable '1'\n", "",
         R"j("ipv4":"10.7.0.2/32","ipv6":"")j"},
        // Provider groups keep the addresses on the group; the wish is the peer's.
        {"group's addresses", true, "\toption ipv6_enable '1'\n",
         "\toption address_v4 '10.64.1.2/32'\n\toption address_v6 'fc00::1:2/128'\n",
         R"j("ipv4":"10.64.1.2/32","ipv6":"fc00::1:2/128")j"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox sandbox;
        std::string package = home_package(sandbox, c.peer_options);
        // Moves the IPv4 address from the peer to its group. The 33 characters erased are the
        // peer's whole address line, and the 22 skipped are the group's auth_type line, so the new
        // options land right behind it inside the group's section.
        if (!std::string(c.group_options).empty()) {
            package.erase(package.find("\toption address_v4 '10.7.0.2/32'\n"), 33);
            package.insert(package.find("\toption auth_type '0'\n", package.find("'group_3'")) + 22,
                           c.group_options);
        }
        sandbox.write("/etc/config/wireguard", package);
        add_interface(sandbox, enabled_on_home);
        // Set in all the rows, so none depends on what the sandbox has for the switch.
        switch_ipv6(sandbox, c.ipv6_on);
        // The device does not exist, which keeps the counters out of the answer and makes its text
        // predictable.
        sandbox.write(bus_answer_file, R"j({"up":true,"l3_device":"wgc-none0"})j");
        EXPECT_EQ(status_of(sandbox), std::string(R"j({"proxy":false,"status":1,"log":"",)j") +
                                          c.addresses + "," + no_handshake + home_peer + "}");
    }
}

TEST(Status, CountersOfAnUpDevice)
{
    Sandbox sandbox;
    sandbox.write("/etc/config/wireguard", home_package(sandbox));
    add_interface(sandbox, enabled_on_home);
    // The loopback device is present on any ordinary Linux host, so its counters can be read
    // without making an interface.
    sandbox.write(bus_answer_file, R"j({"up":true,"l3_device":"lo"})j");
    Json answer = sandbox.call_here(get_status);
    // Only the type is checked, because other traffic on the host may change the values at any
    // moment.
    EXPECT_TRUE(json_is_integer(json_object_get(answer.get(), "rx_bytes")));
    EXPECT_TRUE(json_is_integer(json_object_get(answer.get(), "tx_bytes")));
}

// Exactly "1" switches the proxy on; another text such as yes, or no option at all, reads as off.
// No interface is set up here, so the flag is answered without a tunnel.
TEST(Status, ProxySwitch)
{
    struct Case {
        const char *value;  // nullptr: no option
        bool on;
    } cases[] = {{"1", true}, {"0", false}, {"yes", false}, {nullptr, false}};
    for (const Case &c : cases) {
        Sandbox sandbox;
        // The sandbox's own package has the switch at '0'. Its line of 25 characters is replaced
        // as a whole, so the nullptr row is left without the option.
        std::string package = sandbox.read("/etc/config/wireguard");
        package.replace(package.find("\toption global_proxy '0'\n"), 25,
                        c.value ? std::string("\toption global_proxy '") + c.value + "'\n" : "");
        sandbox.write("/etc/config/wireguard", package);
        Json answer = sandbox.call_here(get_status);
        // Also false when the member is missing, so the rows for off do not tell false from
        // absent.
        EXPECT_EQ(json_is_true(json_object_get(answer.get(), "proxy")), c.on)
            << (c.value ? c.value : "absent");
    }
}

// The peer named by the interface is answered if it exists and has a group. Otherwise the first
// peer of the package stands in, and without any peer the answer is zeros and empty texts.
TEST(Status, ConfiguredPeerOrTheFirstOne)
{
    // Differs from the home peer in all its values, so the answer shows clearly which of the two
    // was chosen.
    const char first_peer[] = "\nconfig peers 'peer_4'\n\toption group_id '8'\n"
                              "\toption name 'First'\n\toption end_point '192.0.2.4:1194'\n";
    const char first[] = R"j({"group_id":8,"peer_id":4,"name":"First","domain":"192.0.2.4","port":1194})j";
    // Two peers serve the fallback rows: peer_30 exists but has no group, and peer_31 is not in
    // the package at all.
    struct Case {
        const char *name;
        bool with_peers;
        const char *interface;  // nullptr: no interface section
        const char *expected;
    } cases[] = {
        {"nothing at all", false, nullptr,
         R"j({"group_id":0,"peer_id":0,"name":"","domain":"","port":0})j"},
        {"no interface", true, nullptr, first},
        {"configured peer", true, "\toption config 'peer_12'\n",
         R"j({"group_id":3,"peer_id":12,"name":"Amsterdam","domain":"vpn.example.net","port":51820})j"},
        {"peer without group", true, "\toption config 'peer_30'\n", first},
        {"peer that is gone", true, "\toption config 'peer_31'\n", first},
        {"no config", true, "\toption disabled '1'\n", first},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox sandbox;
        // The order of the parts matters: peer_4 has to stand before the home sections to be the
        // first peer of the file.
        if (c.with_peers)
            sandbox.write("/etc/config/wireguard",
                          sandbox.read("/etc/config/wireguard") + first_peer + home_sections() +
                              "\nconfig peers 'peer_30'\n\toption name 'Loose'\n");
        if (c.interface)
            add_interface(sandbox, c.interface);
        Json answer = sandbox.call_here(get_status);
        // Takes away the members that do not come from the chosen peer, so what is left can be
        // compared as one short text.
        for (const char *key : {"proxy", "status", "log", "ipv4", "ipv6", "rx_bytes", "tx_bytes",
                                "latest_handshake", "endpoint", "connected"})
            json_object_del(answer.get(), key);
        EXPECT_EQ(dump_json(answer.get()), c.expected);
    }
}

TEST(Status, EndPointSplitsIntoDomainAndPort)
{
    const std::string long_host(70, 'h');
    // The port is read as a number from the front of what follows the colon: a blank before it is
    // skipped, 12x gives 12, abc gives 0, and reading ends after seven digits, so 1234567890 gives
    // 1234567. Brackets are taken off the address, and one that is never closed gives an empty
    // domain.
    struct Case {
        std::string end_point;
        const char *domain;
        int port;
    } cases[] = {
        {"vpn.example.net:51820", "vpn.example.net", 51820},
        {"198.51.100.1", "198.51.100.1", 0},
        {"[2001:db8::1]:51820", "2001:db8::1", 51820},
        // Brackets without "]:" have no port; the read never passes the end.
        {"[fe80::1]", "fe80::1", 0},
        {"[fe80::1]51820", "fe80::1", 0},
        {"[fe80::1", "", 0},
        {"[]:443", "", 443},
        {"host:", "host", 0},
        {":51820", "", 0},
        {"host:abc", "host", 0},
        {"host:12x", "host", 12},
        {"host:1234567890", "host", 1234567},
        {"host: 443", "host", 443},
        {"[2001:db8::1]:123456789", "2001:db8::1", 1234567},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.end_point);
        Sandbox sandbox;
        // Only the end point is exchanged, so the group, name and addresses of the peer stay those
        // of the other tests.
        std::string package = home_package(sandbox);
        package.replace(package.find("vpn.example.net:51820"), 21, c.end_point);
        sandbox.write("/etc/config/wireguard", package);
        // There is no disabled option, so the tunnel is stopped: the end point comes from the
        // configuration and not from a running device.
        add_interface(sandbox, "\toption config 'peer_12'\n");
        Json answer = sandbox.call_here(get_status);
        EXPECT_STREQ(json_string_value(json_object_get(answer.get(), "domain")), c.domain);
        EXPECT_EQ(json_integer_value(json_object_get(answer.get(), "port")), c.port);
    }
}

// The byte f6 is a letter in Latin-1 but not valid UTF-8 on its own, and jansson refuses to make a
// string of it. The name must come back with that byte replaced, not go missing.
TEST(Status, NameInALegacyEncodingIsStillAnswered)
{
    Sandbox sandbox;
    std::string package = home_package(sandbox);
    package.replace(package.find("'Amsterdam'"), 11, "'Malm\xf6'");
    sandbox.write("/etc/config/wireguard", package);
    add_interface(sandbox, "\toption config 'peer_12'\n");
    Json answer = sandbox.call_here(get_status);
    // The three bytes ef bf bd are U+FFFD, the replacement character, in UTF-8; the letters before
    // it are kept.
    EXPECT_STREQ(json_string_value(json_object_get(answer.get(), "name")), "Malm\xef\xbf\xbd");
}

// Calls the parser directly with texts in the form wg prints them, one line for each peer with its
// key, a tab and the value. The clock and the window are passed in, so the ages are exact.
TEST(Handshake, ReadFromWgShowOfTheConfiguredPeer)
{
    const std::string key = "yAnz5TF+lXXJte14tji3zlMNq+hd2rYUIgJBgB3fBmk=";
    const std::string other = "jyoKmgsbm7kiwftElXfgViS9jcWEgsY/n6Su63o4ZHY=";
    // A fixed clock lets the ages be worked out by hand: the stamp 1699999821 is 179 seconds old,
    // just inside the window of 180, and 1699999820 is 180 seconds old and already outside.
    const long long now = 1700000000;
    // An age of -1 means that no handshake is known. A stamp ahead of the clock gives 0 but does
    // not count as connected, so connected cannot be told from the age alone. The endpoint is
    // judged separately: it can be known before the first handshake, and a malformed one is
    // answered as an empty text.
    struct Case {
        const char *name;
        // The stored key picks the line to read. Lines of other peers are passed over even when
        // their handshake is newer, and without a stored key nothing is matched.
        std::string latest_handshakes, endpoints, stored_key;
        // A stamp has to fit a signed 64-bit number: nineteen nines are above its limit of
        // 9223372036854775807, so that row gives -1 just as a stamp of 20 digits does.
        long long seconds_since;
        const char *endpoint;
        bool connected;
    } cases[] = {
        {"none yet", key + "\t0\n", key + "\t(none)\n", key, -1, "", false},
        {"none yet, the server known", key + "\t0\n", key + "\t198.51.100.7:51820\n", key, -1,
         "198.51.100.7:51820", false},
        {"5 s ago", key + "\t1699999995\n", key + "\t198.51.100.7:51820\n", key, 5,
         "198.51.100.7:51820", true},
        {"just within the window", key + "\t1699999821\n", "", key, 179, "", true},
        {"at the window", key + "\t1699999820\n", "", key, 180, "", false},
        {"an hour ago", key + "\t1699996400\n", "", key, 3600, "", false},
        {"IPv6 endpoint", key + "\t1699999990\n", key + "\t[2001:db8::7]:51820\n", key, 10,
         "[2001:db8::7]:51820", true},
        {"link-local endpoint", key + "\t1699999990\n", key + "\t[fe80::1%eth0]:51820\n", key, 10,
         "[fe80::1%eth0]:51820", true},
        {"among other peers", other + "\t1699999999\n" + key + "\t1699999900\n",
         other + "\t192.0.2.1:1\n" + key + "\t192.0.2.2:2\n", key, 100, "192.0.2.2:2", true},
        {"the device runs another peer", other + "\t1699999999\n", other + "\t192.0.2.1:1\n", key,
         -1, "", false},
        // The clock was set back since: the age is unknown.
        {"stamped after now", key + "\t1700000100\n", "", key, 0, "", false},
        {"stored key with blanks, as wg reads it", key + "\t1699999990\n", "", " " + key + " ", 10,
         "", true},
        {"no stored key", key + "\t1699999990\n", key + "\t192.0.2.2:2\n", "", -1, "", false},
        {"no output", "", "", key, -1, "", false},
        {"stamp not a number", key + "\t16999x\n", "", key, -1, "", false},
        {"stamp beyond any clock", key + "\t12345678901234567890\n", "", key, -1, "", false},
        {"stamp of 19 digits", key + "\t9999999999999999999\n", "", key, -1, "", false},
        {"endpoint not an endpoint", key + "\t0\n", key + "\t1.2.3.4:5 $(id)\n", key, -1, "", false},
        {"endpoint too long", key + "\t0\n", key + "\t" + std::string(65, '1') + "\n", key, -1, "",
         false},
        {"last line without its end", key + "\t1699999990", key + "\t192.0.2.2:2", key, 10,
         "192.0.2.2:2", true},
    };
    for (const Case &c : cases) {
        const wg::tunnel::Handshake handshake =
            wg::tunnel::read_handshake(c.latest_handshakes, c.endpoints, c.stored_key, now, 180);
        // The three results are checked apart, each with the row's name, so a failure tells which
        // of them is wrong and where.
        EXPECT_EQ(handshake.seconds_since, c.seconds_since) << c.name;
        EXPECT_EQ(handshake.endpoint, c.endpoint) << c.name;
        EXPECT_EQ(handshake.connected, c.connected) << c.name;
    }
}

// get_status asks wg about the device while the tunnel is up, and only
// then; the window comes from wireguard.global.handshake_window.
TEST(Status, HandshakeOfTheRunningPeer)
{
    // The lines of the recorded wg output must carry this same key, or get_status would take them
    // for those of another peer.
    const std::string key = "cHVibGlj";  // the home peer's public key
    const std::string endpoint = "198.51.100.7:51820";
    // get_status goes by the real clock, so the stamp is made from the present time. An age of 100
    // seconds lies outside a window of 60 but inside the one used when no option is set.
    const std::string recent = std::to_string(static_cast<long long>(std::time(nullptr)) - 100);
    // A window such as "1m" is not taken as 60: at an age of 100 seconds that would mean not
    // connected, but the row expects true, as without the option.
    struct Case {
        const char *name;
        const char *interface;
        const char *window;             // nullptr: no option
        std::string latest_handshakes;  // "": wg cannot tell
        long long since;                // -1, or 100 (give or take the seconds the test takes)
        std::string endpoint;
        bool connected;
        bool wg_asked;
    } cases[] = {
        {"connected", enabled_on_home, nullptr, key + "\t" + recent + "\n", 100, endpoint, true,
         true},
        {"older than a window set short", enabled_on_home, "60", key + "\t" + recent + "\n", 100,
         endpoint, false, true},
        {"a window that is not whole seconds", enabled_on_home, "1m", key + "\t" + recent + "\n",
         100, endpoint, true, true},
        {"no handshake yet", enabled_on_home, nullptr, key + "\t0\n", -1, endpoint, false, true},
        {"wg fails", enabled_on_home, nullptr, "", -1, "", false, true},
        {"stopped", "\toption config 'peer_12'\n\toption disabled '1'\n", nullptr,
         key + "\t" + recent + "\n", -1, "", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox sandbox;
        std::string package = home_package(sandbox);
        // Put in front of the global_proxy line, which places the option in the same section as
        // the proxy switch.
        if (c.window)
            package.insert(package.find("\toption global_proxy"),
                           std::string("\toption handshake_window '") + c.window + "'\n");
        sandbox.write("/etc/config/wireguard", package);
        add_interface(sandbox, c.interface);
        // Written for the stopped row too. With the bus saying up, the switch alone must keep wg
        // from being asked.
        sandbox.write(bus_answer_file, R"j({"up":true,"l3_device":"wgc-none0"})j");
        // Neither file is written for the failing row, so the recorded wg has no handshakes to
        // tell.
        if (!c.latest_handshakes.empty()) {
            sandbox.write("/fake/wg/wgclient.latest-handshakes", c.latest_handshakes);
            sandbox.write("/fake/wg/wgclient.endpoints", key + "\t" + endpoint + "\n");
        }
        ::setenv("PATH", (source_path("tests/fakes/recorded-wg") + ":" + std::getenv("PATH")).c_str(), 1);
        // By now the recorded wg stands first in PATH, so it is found before one installed on the
        // host.
        Json answer = sandbox.call_here(get_status);
        const long long since = json_integer_value(json_object_get(answer.get(), "latest_handshake"));
        // An unknown handshake has one exact value, whereas a real age grows while the test runs.
        // It cannot fall below the 100 seconds set above, and 5 more are allowed for a slow run.
        if (c.since < 0) {
            EXPECT_EQ(since, -1);
        } else {
            EXPECT_GE(since, c.since);
            EXPECT_LE(since, c.since + 5);
        }
        EXPECT_EQ(json_string_value(json_object_get(answer.get(), "endpoint")), c.endpoint);
        EXPECT_EQ(json_is_true(json_object_get(answer.get(), "connected")), c.connected);
        // The log holds other commands too. The blank after wg keeps out those whose names merely
        // begin with the same letters.
        std::vector<std::string> asked;
        for (const std::string &line : sandbox.fake_log())
            if (line.rfind("wg ", 0) == 0)
                asked.push_back(line);
        std::vector<std::string> wg_lines;
        if (c.wg_asked)
            wg_lines.push_back("wg show wgclient latest-handshakes");
        // A device wg cannot show is not asked for its endpoints.
        if (c.wg_asked && !c.latest_handshakes.empty())
            wg_lines.push_back("wg show wgclient endpoints");
        // An exact comparison, so a repeated question fails as well. It also shows that wg is
        // asked about wgclient, although the bus names another device, wgc-none0, and that the
        // handshakes are asked for before the endpoints.
        EXPECT_EQ(asked, wg_lines);
    }
}
