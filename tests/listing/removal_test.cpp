// remove_config, clear_config_list and clear_user_pass through the host:
// what each removes, the route rules that go with peers, and the guard of
// the running tunnel.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "listing_support.h"
#include "routes/test_root.h"
#include "support/sandbox.h"
#include "wg_client.h"

using namespace testing_support;
using namespace listing_test;

namespace {

// Which of the fixture's sections are still there.
std::vector<std::string> present(const std::vector<std::string> &sections)
{
    std::vector<std::string> found;
    for (const std::string &section : sections)
        if (!stored("wireguard." + section).empty())
            found.push_back(section);
    return found;
}

const std::vector<std::string> all_peers = {"peer_12", "peer_20", "peer_13", "peer_2001",
                                            "peer_70"};
const std::vector<std::string> all_rules = {"rule_1", "rule_2", "rule_3", "rule_4"};

void add_interface(const Sandbox &sandbox, const std::string &option_lines)
{
    sandbox.write("/etc/config/network", sandbox.read("/etc/config/network") +
                                             "\nconfig interface 'wgclient'\n" + option_lines);
}

} // namespace

TEST(RemoveConfig, RemovesThePeerWithItsRules)
{
    struct Case {
        const char *name;
        const char *params;
        std::vector<std::string> peers_left, rules_left;
    } cases[] = {
        {"peer of the group, two adjacent rules", R"j({"group_id":3,"peer_id":12})j",
         {"peer_20", "peer_13", "peer_2001", "peer_70"}, {"rule_3", "rule_4"}},
        // The peer belongs to another group: it stays, and so do its rules.
        {"peer of another group", R"j({"group_id":5,"peer_id":12})j", all_peers, all_rules},
        // Rules of a peer that is gone are taken all the same.
        {"no such peer", R"j({"group_id":3,"peer_id":99})j", all_peers,
         {"rule_1", "rule_2", "rule_3"}},
        {"group 007 reads as 7", R"j({"group_id":7,"peer_id":70})j",
         {"peer_12", "peer_20", "peer_13", "peer_2001"}, all_rules},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox sandbox;
        write_listing_package(sandbox);
        Json answer = sandbox.call("remove_config", c.params);
        EXPECT_EQ(dump_json(answer.get()), "{}");
        EXPECT_EQ(present(all_peers), c.peers_left);
        EXPECT_EQ(present(all_rules), c.rules_left);
        EXPECT_EQ(stored("wireguard.group_3"), "groups");
    }
}

TEST(Removal, RequiredParams)
{
    struct Case {
        const char *method;
        const char *params;
    } cases[] = {
        {"remove_config", "{}"},
        {"remove_config", R"j({"group_id":3})j"},
        {"remove_config", R"j({"peer_id":12})j"},
        {"clear_config_list", "{}"},
        {"clear_user_pass", R"j({"peer_id":12})j"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.params);
        Sandbox sandbox;
        write_listing_package(sandbox);
        const std::string package = sandbox.read("/etc/config/wireguard");
        EXPECT_EQ(err_code(sandbox.call(c.method, c.params)), 20001011);
        EXPECT_EQ(sandbox.read("/etc/config/wireguard"), package);
    }
}

TEST(Removal, GuardOfTheRunningTunnel)
{
    struct Case {
        const char *name;
        const char *method;
        const char *params;
        const char *disabled_line;
        long long code;
    } cases[] = {
        {"remove, stopped", "remove_config", R"j({"group_id":3,"peer_id":12})j",
         "\toption disabled '1'\n", 0},
        {"remove, running", "remove_config", R"j({"group_id":3,"peer_id":12})j",
         "\toption disabled '0'\n", 20001017},
        {"remove, never stopped", "remove_config", R"j({"group_id":3,"peer_id":12})j", "", 20001017},
        // Only the peer numbers are compared.
        {"remove from another group, running", "remove_config", R"j({"group_id":5,"peer_id":12})j",
         "\toption disabled '0'\n", 20001017},
        {"clear, stopped", "clear_config_list", R"j({"group_id":3})j", "\toption disabled '1'\n", 0},
        {"clear, running", "clear_config_list", R"j({"group_id":3})j", "\toption disabled '0'\n",
         20001017},
        {"clear credentials, running", "clear_user_pass", R"j({"group_id":3})j",
         "\toption disabled 'no'\n", 20001017},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox sandbox;
        write_listing_package(sandbox);
        add_interface(sandbox, std::string("\toption proto 'wgclient'\n\toption config 'peer_12'\n") +
                                   c.disabled_line);
        const std::string network = sandbox.read("/etc/config/network");
        const std::string package = sandbox.read("/etc/config/wireguard");
        Json answer = sandbox.call(c.method, c.params);
        EXPECT_EQ(err_code(answer), c.code);
        if (c.code) {
            EXPECT_EQ(sandbox.read("/etc/config/network"), network);
            EXPECT_EQ(sandbox.read("/etc/config/wireguard"), package);
        } else {
            EXPECT_EQ(stored("network.wgclient"), "");
            EXPECT_EQ(stored("wireguard.peer_12"), "");
            EXPECT_EQ(stored("network.lan.proto"), "static");
        }
    }
}

TEST(Removal, TunnelOnAnotherGroupsPeerIsNoHindrance)
{
    Sandbox sandbox;
    write_listing_package(sandbox);
    add_interface(sandbox, "\toption config 'peer_2001'\n\toption disabled '0'\n");
    EXPECT_EQ(dump_json(sandbox.call("clear_config_list", R"j({"group_id":3})j").get()), "{}");
    EXPECT_EQ(dump_json(sandbox.call("remove_config", R"j({"group_id":5,"peer_id":20})j").get()),
              "{}");
    EXPECT_EQ(present(all_peers), (std::vector<std::string>{"peer_2001", "peer_70"}));
    EXPECT_EQ(stored("network.wgclient.config"), "peer_2001");
}

TEST(ClearConfigList, RemovesTheGroupsPeersAndByDefaultItsKeys)
{
    struct Case {
        const char *name;
        const char *method;
        const char *params;
        bool keys_kept, credentials_kept;
    } cases[] = {
        {"no delete_key", "clear_config_list", R"j({"group_id":5})j", false, true},
        {"delete_key true", "clear_config_list", R"j({"group_id":5,"delete_key":true})j", false, true},
        {"delete_key false", "clear_config_list", R"j({"group_id":5,"delete_key":false})j", true, true},
        {"delete_key 1", "clear_config_list", R"j({"group_id":5,"delete_key":1})j", true, true},
        {"credentials too", "clear_user_pass", R"j({"group_id":5})j", false, false},
        {"credentials, keys kept", "clear_user_pass", R"j({"group_id":5,"delete_key":"yes"})j", true,
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox sandbox;
        write_listing_package(sandbox);
        sandbox.write("/etc/wireguard/token/azire_token", "token");
        sandbox.write("/etc/wireguard/token/pia_token", "token");
        Json answer = sandbox.call(c.method, c.params);
        EXPECT_EQ(dump_json(answer.get()), "{}");
        EXPECT_EQ(present(all_peers),
                  (std::vector<std::string>{"peer_12", "peer_13", "peer_2001", "peer_70"}));
        EXPECT_EQ(stored("wireguard.group_5"), "groups");
        EXPECT_EQ(stored("wireguard.group_5.public_key").empty(), !c.keys_kept);
        EXPECT_EQ(stored("wireguard.group_5.private_key").empty(), !c.keys_kept);
        EXPECT_EQ(stored("wireguard.group_5.username").empty(), !c.credentials_kept);
        EXPECT_EQ(stored("wireguard.group_5.password").empty(), !c.credentials_kept);
        EXPECT_EQ(sandbox.exists("/etc/wireguard/token/azire_token"), c.credentials_kept);
        EXPECT_TRUE(sandbox.exists("/etc/wireguard/token/pia_token"));
        EXPECT_EQ(stored("wireguard.group_5.address_v4"), "10.10.0.2/32");
    }
}

TEST(ClearConfigList, RulesOfTheRemovedPeersGoWithThem)
{
    Sandbox sandbox;
    write_listing_package(sandbox);
    sandbox.call("clear_config_list", R"j({"group_id":3})j");
    EXPECT_EQ(present(all_peers), (std::vector<std::string>{"peer_20", "peer_2001", "peer_70"}));
    EXPECT_EQ(present(all_rules), (std::vector<std::string>{"rule_4"}));
}

TEST(ClearConfigList, PackageWithoutPeers)
{
    const std::string groups_only =
        "config groups 'group_5'\n\toption group_name 'AzireVPN'\n\toption auth_type '1'\n"
        "\toption username 'alice'\n\toption password 's3cret'\n"
        "\toption public_key 'cHVi'\n\toption private_key 'cHJpdg=='\n";
    // Without peers, clear_config_list changes nothing at all ...
    {
        Sandbox sandbox;
        sandbox.write("/etc/config/wireguard", groups_only);
        sandbox.write("/etc/wireguard/token/azire_token", "token");
        EXPECT_EQ(dump_json(sandbox.call("clear_config_list", R"j({"group_id":5})j").get()), "{}");
        EXPECT_EQ(sandbox.read("/etc/config/wireguard"), groups_only);
        EXPECT_TRUE(sandbox.exists("/etc/wireguard/token/azire_token"));
    }
    // ... while clear_user_pass still forgets the keys and the account.
    {
        Sandbox sandbox;
        sandbox.write("/etc/config/wireguard", groups_only);
        sandbox.write("/etc/wireguard/token/azire_token", "token");
        EXPECT_EQ(dump_json(sandbox.call("clear_user_pass", R"j({"group_id":5})j").get()), "{}");
        for (const char *option : {"username", "password", "public_key", "private_key"})
            EXPECT_EQ(stored(std::string("wireguard.group_5.") + option), "") << option;
        EXPECT_EQ(stored("wireguard.group_5.group_name"), "AzireVPN");
        EXPECT_FALSE(sandbox.exists("/etc/wireguard/token/azire_token"));
    }
}

TEST(ClearConfigList, CredentialsStayWhenThePackageCannotBeSaved)
{
    Sandbox sandbox;
    write_listing_package(sandbox);
    sandbox.write("/etc/wireguard/token/azire_token", "token");
    const std::string package = sandbox.read("/etc/config/wireguard");
    // No file can grow: the commit cannot write the package anew.
    Json answer = call_while_writes_fail(sandbox, clear_user_pass, R"j({"group_id":5})j");
    EXPECT_EQ(err_code(answer), 20001030);
    EXPECT_EQ(sandbox.read("/etc/config/wireguard"), package);
    EXPECT_TRUE(sandbox.exists("/etc/wireguard/token/azire_token"));
}
