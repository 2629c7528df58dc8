// The tunnel's WireGuard configuration as the protocol handler generates it
// from a peer section: the exact text for each kind of peer, the real
// wg-quick strip and wg parser agreeing with it, and the sections refused.
#include <string>

#include <gtest/gtest.h>

#include "peer_fixtures.h"
#include "shell_script.h"

using namespace packaging_tests;
using testing_support::Sandbox;

namespace {

// Runs the configuration library in each shell against peer sections written into a sandbox, and
// compares what it prints with fixed text. SetUp prepares `uci` and the IPv6 switch, then each
// test walks a table: write the wireguard package, load one section, check status and output. An
// accepted configuration goes on through the library's own strip, the real wg-quick strip and wg's
// parser, each step using the text of the one before. A refused one must leave stdout empty and
// give its reason on stderr. The cases of a table share one sandbox, so each overwrites the files
// of the last.
class TunnelConf : public testing::TestWithParam<const char *> {
protected:
    void SetUp() override
    {
        // The skip returns from SetUp at once and the test body is not run, so a machine without
        // busybox still tests /bin/sh.
        if (!shell_available(GetParam()))
            GTEST_SKIP() << GetParam() << " is not installed (scripts/setup-deps.sh)";
        install_uci(sandbox);
        // The platform's IPv6 switch is on: a peer's ipv6_enable decides.
        sandbox.write("/etc/config/qxipv6", "config globals 'globals'\n\toption enabled '1'\n");
    }

    // The real wg parser reads the whole text before it asks the kernel for
    // the device, and no device can have a "/" in its name: a text it
    // accepts fails only at the kernel. It resolves an endpoint's host name
    // while it parses, so the tables' endpoints are all addresses.
    std::string wg_parse_errors(const std::string &setconf_text) const
    {
        sandbox.write("/setconf.conf", setconf_text);
        // wg reports its errors on stderr; the redirect brings them into the returned text, where
        // the caller searches for the message.
        return sandbox.shell("wg setconf wgc/no-dev " + quoted(sandbox.path("/setconf.conf")) + " 2>&1");
    }

    Sandbox sandbox;
};

TEST_P(TunnelConf, EachKindOfPeerGivesItsConfiguration)
{
    struct Case {
        const char *what;
        std::string section;
        std::string sections;
        std::string expected;
    } cases[] = {
        {"entered by hand: IPv6 on, preshared key on, listen port, MTU, DNS",
         "peer_7",
         "config peers 'peer_7'\n"
         "\toption group_id '5'\n"
         "\toption private_key '" + client_key + "'\n"
         "\toption public_key '" + server_key + "'\n"
         "\toption address_v4 '10.0.0.2/32'\n"
         "\toption address_v6 'fd00::2/128'\n"
         "\toption ipv6_enable '1'\n"
         "\toption preshared_key '" + shared_key + "'\n"
         "\toption presharedkey_enable '1'\n"
         "\toption listen_port '51821'\n"
         "\toption mtu '1420'\n"
         "\toption dns '1.1.1.1, 9.9.9.9'\n"
         "\toption end_point '198.51.100.20:51820'\n"
         "\toption allowed_ips '0.0.0.0/0,::/0'\n"
         "\toption persistent_keepalive '25'\n",
         "[Interface]\n"
         "PrivateKey = " + client_key + "\n"
         "ListenPort = 51821\n"
         "Address = 10.0.0.2/32, fd00::2/128\n"
         "MTU = 1420\n"
         "DNS = 1.1.1.1, 9.9.9.9\n"
         "\n"
         "[Peer]\n"
         "PublicKey = " + server_key + "\n"
         "PresharedKey = " + shared_key + "\n"
         "AllowedIPs = 0.0.0.0/0,::/0\n"
         "Endpoint = 198.51.100.20:51820\n"
         "PersistentKeepalive = 25\n"},
        {"IPv6 off and preshared key off: the stored IPv6 address and key stay out",
         "peer_7",
         "config peers 'peer_7'\n"
         "\toption private_key '" + client_key + "'\n"
         "\toption public_key '" + server_key + "'\n"
         "\toption address_v4 '10.0.0.2/24'\n"
         "\toption address_v6 'fd00::2/128'\n"
         "\toption ipv6_enable '0'\n"
         "\toption preshared_key '" + shared_key + "'\n"
         "\toption presharedkey_enable '0'\n"
         "\toption end_point '[2001:db8::7]:51820'\n"
         "\toption allowed_ips '0.0.0.0/0'\n"
         "\toption persistent_keepalive '25'\n",
         "[Interface]\n"
         "PrivateKey = " + client_key + "\n"
         "Address = 10.0.0.2/24\n"
         "\n"
         "[Peer]\n"
         "PublicKey = " + server_key + "\n"
         "AllowedIPs = 0.0.0.0/0\n"
         "Endpoint = [2001:db8::7]:51820\n"
         "PersistentKeepalive = 25\n"},
        {"the fewest options: no listen port, MTU, DNS, keepalive; preshared key on but none stored",
         "peer_12",
         "config peers 'peer_12'\n"
         "\toption private_key '" + client_key + "'\n"
         "\toption public_key '" + server_key + "'\n"
         "\toption address_v4 '10.0.0.2'\n"
         "\toption presharedkey_enable '1'\n"
         "\toption end_point '198.51.100.1:51820'\n"
         "\toption allowed_ips '10.0.0.0/8'\n",
         "[Interface]\n"
         "PrivateKey = " + client_key + "\n"
         "Address = 10.0.0.2\n"
         "\n"
         "[Peer]\n"
         "PublicKey = " + server_key + "\n"
         "AllowedIPs = 10.0.0.0/8\n"
         "Endpoint = 198.51.100.1:51820\n"},
        {"a provider peer: key, address and DNS are its group's; IPv6 not switched on",
         "peer_2001",
         provider_group +
             "\nconfig peers 'peer_2001'\n"
             "\toption group_id '3'\n"
             "\toption name 'se_sto'\n"
             "\toption public_key '" + server_key + "'\n"
             "\toption end_point '203.0.113.44:51820'\n"
             "\toption allowed_ips '0.0.0.0/0,::/0'\n"
             "\toption persistent_keepalive '25'\n"
             "\toption local_access '0'\n"
             "\toption masq '1'\n",
         "[Interface]\n"
         "PrivateKey = " + group_key + "\n"
         "Address = 10.64.1.2/32\n"
         "DNS = 10.64.0.1\n"
         "\n"
         "[Peer]\n"
         "PublicKey = " + server_key + "\n"
         "AllowedIPs = 0.0.0.0/0,::/0\n"
         "Endpoint = 203.0.113.44:51820\n"
         "PersistentKeepalive = 25\n"},
        {"a provider peer with its own key and address: only the empty ones come from the group",
         "peer_2002",
         provider_group +
             "\nconfig peers 'peer_2002'\n"
             "\toption group_id '3'\n"
             "\toption private_key '" + client_key + "'\n"
             "\toption address_v4 '10.99.0.7/32'\n"
             "\toption address_v6 ''\n"
             "\toption ipv6_enable '1'\n"
             "\toption public_key '" + server_key + "'\n"
             "\toption end_point '203.0.113.5:3443'\n"
             "\toption allowed_ips '0.0.0.0/0,::/0'\n"
             "\toption mtu '1380'\n",
         "[Interface]\n"
         "PrivateKey = " + client_key + "\n"
         "Address = 10.99.0.7/32, fc00:bbbb::2/128\n"
         "MTU = 1380\n"
         "DNS = 10.64.0.1\n"
         "\n"
         "[Peer]\n"
         "PublicKey = " + server_key + "\n"
         "AllowedIPs = 0.0.0.0/0,::/0\n"
         "Endpoint = 203.0.113.5:3443\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // This replaces the package instead of appending with add_sections, so a peer_7 of an
        // earlier case cannot lend its options to this one.
        sandbox.write("/etc/config/wireguard", c.sections);
        ScriptRun run = run_script(sandbox, GetParam(), generate_conf(c.section));
        // A failed load leaves no configuration for the later steps to work on, so this ends the
        // whole table and shows the script's stderr.
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, c.expected);

        // What the handler feeds to wg setconf is what wg-quick makes of
        // the same file, and wg reads all of it.
        sandbox.write("/quick.in", run.out);
        // The strip takes the configuration on stdin and drops what only wg-quick understands,
        // such as Address, MTU and DNS, which wg setconf would reject. It runs in the shell under
        // test, like the generator.
        ScriptRun stripped = run_script(sandbox, GetParam(),
                              ". " + quoted(conf_library()) + "\nwgclient_conf_strip <" +
                                  quoted(sandbox.path("/quick.in")) + "\n");
        ASSERT_EQ(stripped.status, 0) << stripped.err;
        // Only the number of line ends at the very end may differ between the two strips; a blank
        // line elsewhere still counts as a difference.
        EXPECT_EQ(without_trailing_newlines(stripped.out),
                  without_trailing_newlines(wg_quick_strip(sandbox, run.out)));
        const std::string parse_errors = wg_parse_errors(stripped.out);
        // This message comes from the step after parsing, so finding it shows that wg got through
        // the text. The check for "parsing error" alone would not do: output from a wg that never
        // started would pass it as well.
        EXPECT_NE(parse_errors.find("Unable to modify interface"), std::string::npos) << parse_errors;
        EXPECT_EQ(parse_errors.find("parsing error"), std::string::npos) << parse_errors;
    }
}

TEST_P(TunnelConf, SectionsThatCannotMakeATunnelAreRefused)
{
    struct Case {
        const char *what;
        std::string section;
        std::string sections;
        std::string message;
    } cases[] = {
        {"no section configured", "", "", "is not valid"},
        {"a name that reaches into an option", "peer_7.private_key", "", "is not valid"},
        {"a name that is a path", "../network", "", "is not valid"},
        {"no such section", "peer_404", "", "no peer section 'peer_404'"},
        {"a group, not a peer", "group_3", provider_group, "no peer section 'group_3'"},
        {"a key with a line end adds a line of its own",
         "peer_7",
         "config peers 'peer_7'\n"
         "\toption private_key '" + client_key + "'\n"
         "\toption public_key '" + server_key + "\n"
         "Endpoint = 203.0.113.66:51820'\n"
         "\toption address_v4 '10.0.0.2/32'\n",
         "option 'public_key' of 'peer_7' holds a line end"},
        {"a line end in the group's DNS, which stands in for the peer's",
         "peer_2001",
         "config groups 'group_3'\n"
         "\toption private_key '" + group_key + "'\n"
         "\toption dns '10.64.0.1\n"
         "[Peer]'\n"
         "\nconfig peers 'peer_2001'\n"
         "\toption group_id '3'\n"
         "\toption public_key '" + server_key + "'\n",
         "option 'dns' of 'peer_2001' holds a line end"},
        {"no private key, nor in its group",
         "peer_2001",
         "config groups 'group_3'\n"
         "\toption address_v4 '10.64.1.2/32'\n"
         "\nconfig peers 'peer_2001'\n"
         "\toption group_id '3'\n"
         "\toption public_key '" + server_key + "'\n",
         "'peer_2001' has no private key"},
        {"no public key",
         "peer_7",
         "config peers 'peer_7'\n"
         "\toption private_key '" + client_key + "'\n",
         "'peer_7' has no public key"},
        {"an address that would glob",
         "peer_7",
         "config peers 'peer_7'\n"
         "\toption private_key '" + client_key + "'\n"
         "\toption public_key '" + server_key + "'\n"
         "\toption address_v4 '10.0.0.*'\n",
         "are not addresses"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Cases with no sections still write the file, emptying it, so nothing from the case
        // before can be found.
        sandbox.write("/etc/config/wireguard", c.sections);
        ScriptRun run = run_script(sandbox, GetParam(), generate_conf(c.section));
        EXPECT_NE(run.status, 0);
        // Nothing at all may be printed, not even an [Interface] part, so a reader of stdout
        // cannot take half a configuration for a whole one.
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
}

// Each test above runs once for each entry of shells, with shell_name giving the suffix: test
// names take only letters, digits and underscores, so "/bin/sh" and "busybox sh" could not serve
// themselves.
INSTANTIATE_TEST_SUITE_P(Shells, TunnelConf, testing::ValuesIn(shells), shell_name);

} // namespace
