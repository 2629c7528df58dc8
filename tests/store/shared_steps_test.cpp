// Provider shared steps: key pairs, removing a group's peers while the
// caller's handle is open, token files and the companion request.
#include <string>

#include <gtest/gtest.h>

#include "frame/store.h"
#include "support/package_view.h"
#include "support/sandbox.h"
#include "wg_client.h"

using namespace testing_support;

// Checks four provider helpers in a throwaway router root: making key pairs, removing a group's
// peers, deleting token files and sending the companion request. Each test builds its own Sandbox
// first, because that points WG_CLIENT_ROOT and PATH of this process at the temporary root and the
// helpers are called in this same process. Besides return values, the tests look at what was left
// behind, through the wg tool, `quci show`, the file system or the log of the fake ubus.
TEST(PeerKey, MakesMatchingPairsWithTheTool)
{
    Sandbox sandbox;
    wg_key_pair pairs[2] = {};
    ASSERT_EQ(get_peer_key(pairs, 2), 0);
    for (const wg_key_pair &pair : pairs) {
        // A 32-byte key in base64 takes 11 groups of 4 characters, the last one padded, so 44 in
        // all.
        EXPECT_EQ(std::string(pair.private_key).size(), 44u);
        std::string derived = sandbox.shell("printf '%s' '" + std::string(pair.private_key) + "' | wg pubkey");
        EXPECT_EQ(derived, std::string(pair.public_key) + "\n");
    }
    EXPECT_STRNE(pairs[0].private_key, pairs[1].private_key);
    // A count of zero is a success that has nothing to make.
    EXPECT_EQ(get_peer_key(pairs, 0), 0);
}

TEST(PeerKey, MissingToolFails)
{
    // Only the link ROOT/usr/bin/wg is left out; the PATH found at the start is still searched
    // after the fakes.
    Sandbox sandbox(Sandbox::Options{.fake_ip = true, .with_wg_tool = false});
    wg_key_pair pair = {};
    EXPECT_EQ(get_peer_key(&pair, 1), -1);
    EXPECT_STREQ(pair.private_key, "");
}

TEST(CleanGroupPeer, RemovalsAndTheCallersLaterCommitBothStand)
{
    Sandbox sandbox;
    sandbox.write("/etc/config/wireguard",
                  sandbox.read("/etc/config/wireguard") +
                      "config peers 'peer_1'\n\toption group_id '5'\n"
                      "config peers 'peer_2'\n\toption group_id '5'\n"
                      "config peers 'peer_3'\n\toption group_id '6'\n"
                      "config peers 'peer_4'\n\toption group_id 'x'\n");
    wg::Store caller{"wireguard"};
    // Reads through the caller's handle before any removal, so the handle has already been used on
    // the package when the peers go.
    ASSERT_EQ(caller.get("wireguard.peer_1.group_id", wg::width::number), "5");
    caller.set("wireguard.peer_3.name", "kept");
    clean_group_peer(5);
    clean_group_peer(0);  // a group_id that is no number counts as group 0
    // If this commit wrote the caller's earlier view back whole, peer_1, peer_2 and peer_4 would
    // return.
    ASSERT_TRUE(caller.commit("wireguard"));
    auto peers = sections_of_type(sandbox, "wireguard", "peers");
    ASSERT_EQ(peers.size(), 1u);
    EXPECT_EQ(peers[0], "wireguard.peer_3");
    EXPECT_EQ(section_options(sandbox, "wireguard.peer_3")["name"], "kept");
}

TEST(ProviderToken, RemovesOnlyTheExactProvidersFile)
{
    struct Case {
        const char *provider;
        const char *file;
        bool removed;
    } cases[] = {
        {"AzireVPN", "/etc/wireguard/token/azire_token", true},
        {"azirevpn", "/etc/wireguard/token/azire_token", false},
        {"Surfshark", "/etc/wireguard/token/surfs_token", true},
        {"IPVanish", "/etc/wireguard/token/ipvan_token", true},
        {"Mullvad", "/etc/wireguard/token/azire_token", false},
    };
    for (const Case &c : cases) {
        // A fresh root for each case, so a token file left by the case before cannot affect this
        // one.
        Sandbox sandbox;
        sandbox.write(c.file, "token");
        // The match is case-sensitive, and a provider without a matching file reports nonzero and
        // leaves the other's token alone.
        EXPECT_EQ(clear_provider_token(c.provider) == 0, c.removed) << c.provider;
        EXPECT_EQ(sandbox.exists(c.file), !c.removed) << c.provider;
    }
}

TEST(CompanionRequest, OnlyForTheProvidersTheHostServes)
{
    struct Case {
        const char *name;
        bool asks;
    } cases[] = {{"PIA", true}, {"Hideme", true}, {"IPVanish", true}, {"Surfshark", false},
                 {"pia", false}, {"Home", false}};
    for (const Case &c : cases) {
        Sandbox sandbox;
        sandbox.write("/etc/config/wireguard", std::string("config groups 'group_12'\n\toption group_name '") +
                                                   c.name + "'\n");
        // The result is 0 whether or not a request goes out, so only the log tells the two apart.
        EXPECT_EQ(update_provider_config(12, 34), 0);
        // Read once without waiting, so the request has to be logged before the call returns.
        std::vector<std::string> log = sandbox.fake_log();
        if (c.asks) {
            ASSERT_EQ(log.size(), 1u) << c.name;
            EXPECT_EQ(log[0], R"j(ubus call qx-session call {"module":"wg_client","func":)j"
                              R"j("update_provider_config","params":{"group_id":12, "peer_id":34, )j"
                              R"j("update_all":false}})j");
        } else {
            EXPECT_TRUE(log.empty()) << c.name;
        }
    }
}
