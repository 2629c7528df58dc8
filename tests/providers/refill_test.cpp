// Refilling a provider group while the tunnel runs on one of its peers:
// the running relay keeps its peer (same section, same server, its route
// rules) when the new set has it, and the refill is refused with 17 before
// anything changes when it does not. Route rules go with the peers a refill
// removes; a stopped tunnel's peer goes with its interface section.
#include <string>

#include <gtest/gtest.h>

#include "provider_world.h"

using namespace provider_tests;

namespace {

// Drives refills through the same calls a user's client makes and judges them by what is left in
// the packages. Each test fills a group from the fake, adds route rules, starts the tunnel on one
// peer and then fills again with other countries, credentials or locations. Afterwards it compares
// the peers, the rules and the peer named in the network package with what was there before. For
// refusals it compares the raw text of the packages, and the fake's request count shows whether
// the provider was asked.
constexpr int mullvad = 9;
constexpr int azire = 7;
constexpr const char *account = "1234567890123456";
constexpr const char *relays_path = "/public/relays/wireguard/v1/";

// The route rule of a peer, as the route methods write one.
std::string rule_of(int rule, int peer)
{
    // The rule number also goes into the destination, so rules with different numbers never share
    // a network. It has to fit one byte of an address, 0 to 255.
    return "config route_rules 'rule_" + std::to_string(rule) + "'\n\toption peer_id '" +
           std::to_string(peer) + "'\n\toption route_flag '4'\n\toption dest '10." +
           std::to_string(rule) + ".0.0/16'\n";
}

// Adds to World the views of the sandbox that a refill could disturb, in short texts that a failed
// comparison prints readably.
class RefillWorld : public World {
public:
    // The three packages a refill may change, byte for byte.
    std::string packages() const
    {
        return sandbox.read("/etc/config/wireguard") + sandbox.read("/etc/config/network") +
               sandbox.read("/etc/config/firewall");
    }
    // A failed ASSERT leaves only this helper. The test is marked as failed, but its caller goes
    // on.
    void start_on(int group, int peer)
    {
        const Json answer = call("start", R"({"group_id":)" + std::to_string(group) + R"(,"peer_id":)" +
                                              std::to_string(peer) + R"(,"not_reload_network":true})");
        ASSERT_EQ(err_code(answer), 0) << testing_support::dump_json(answer.get());
    }
    void stop() { ASSERT_EQ(err_code(call("stop", R"({"not_reload_network":true})")), 0); }
    // Gives "" both for an empty option and for a missing one; a test that must tell them apart
    // has to look at the section itself.
    std::string tunnel_peer() const { return testing_support::section_options(sandbox, "network.wgclient")["config"]; }
    // "section name" of the group's peers, in package order.
    std::vector<std::string> names(int group) const
    {
        std::vector<std::string> names;
        for (const Options &peer : peers_of(group))
            names.push_back(peer.at("section") + " " + peer.at("name"));
        return names;
    }
    // Covers all rules in the package, whatever group their peers belong to, as texts like "rule_2
    // of 2003".
    std::vector<std::string> rules() const
    {
        std::vector<std::string> peers;
        for (const std::string &rule : testing_support::sections_of_type(sandbox, "wireguard", "route_rules"))
            peers.push_back(rule.substr(rule.find('.') + 1) + " of " +
                            testing_support::section_options(sandbox, rule)["peer_id"]);
        return peers;
    }
};

// A Mullvad group whose Swedish relays are peers 2001 to 2003, each with a
// route rule, and the tunnel running on se-sto-wg-001 (peer 2003).
class MullvadRefill : public ::testing::Test {
protected:
    // The answers have to be set before the first fill, since paths without one get a 404. An
    // ASSERT that fails here keeps the test body from running.
    void SetUp() override
    {
        world.add_group(mullvad, "Mullvad", "1", "2");
        world.fake.set_answer(relays_path, json_answer(fixture("providers/mullvad-relays.json")));
        world.fake.set_answer("/wg/", text_answer(fixture("providers/mullvad-wg.txt")));
        ASSERT_EQ(err_code(fill(account)), 0);
        ASSERT_EQ(err_code(pick(R"(["Sweden"])")), 0);
        // One rule goes to a peer that a refill can remove and one to the running peer, so the
        // tests see both fates. Peer 2002 has none.
        world.append_package(rule_of(1, 2001) + "\n" + rule_of(2, 2003));
        world.start_on(mullvad, 2003);
        sweden = world.names(mullvad);
        // Besides checking the fill, this fixes the order that the index 2 below depends on.
        ASSERT_EQ(sweden, (std::vector<std::string>{"peer_2001 Sweden_se-mma-wg-001",
                                                     "peer_2002 Sweden_se-mma-wg-002",
                                                     "peer_2003 Sweden_se-sto-wg-001"}));
        // All options of the running peer, its section name included, so a later comparison
        // catches any change to it.
        running_peer = world.peers_of(mullvad)[2];
    }
    Json fill(const std::string &number)
    {
        return world.call("get_third_config", third_config_params(mullvad, number));
    }
    // Takes a JSON array as text and puts it in unquoted. The group number is written out here, so
    // it must change together with the constant.
    Json pick(const std::string &countries)
    {
        return world.call("get_recommend_config",
                          R"({"group_id":9,"country_name":)" + countries + "}");
    }

    RefillWorld world;
    std::vector<std::string> sweden;
    Options running_peer;
};

} // namespace

TEST_F(MullvadRefill, APickWithoutTheRunningRelayIsRefusedAndChangesNothing)
{
    const std::string before = world.packages();
    const Json answer = pick(R"(["USA"])");
    // The refusal 17 reaches the caller as this full code.
    EXPECT_EQ(err_code(answer), 20001017);
    EXPECT_EQ(detail_of(answer), "The tunnel runs on Sweden_se-sto-wg-001, whose relay is in none of "
                                 "the countries picked: stop it first.");
    EXPECT_EQ(world.packages(), before);
}

TEST_F(MullvadRefill, APickWithTheRunningRelayKeepsItsPeerAndItsRule)
{
    // The countries are matched without regard to case, and new peers carry the spelling that was
    // picked. That is why the names below start with "usa" and "sweden" while the kept peer still
    // says "Sweden".
    EXPECT_EQ(testing_support::dump_json(pick(R"(["usa","sweden"])").get()), "{}");
    // The running relay is the same section, untouched; the others are new,
    // and no other server takes its number.
    ASSERT_EQ(world.names(mullvad),
              (std::vector<std::string>{"peer_2003 Sweden_se-sto-wg-001", "peer_2001 usa_us-nyc-wg-301",
                                        "peer_2002 sweden_se-mma-wg-001", "peer_2004 sweden_se-mma-wg-002"}));
    // The kept section stands ahead of the newly written ones. New peers fill 2001 and 2002, then
    // step over 2003 to 2004.
    EXPECT_EQ(world.peers_of(mullvad)[0], running_peer);
    EXPECT_EQ(world.tunnel_peer(), "peer_2003");
    // The rule of the removed peer 2001 went with it.
    EXPECT_EQ(world.rules(), std::vector<std::string>{"rule_2 of 2003"});
}

TEST_F(MullvadRefill, AStoppedTunnelsPeerGoesWithItsRuleAndItsInterface)
{
    world.stop();
    EXPECT_EQ(err_code(pick(R"(["USA"])")), 0);
    EXPECT_EQ(world.names(mullvad), std::vector<std::string>{"peer_2001 USA_us-nyc-wg-301"});
    // The new relay has taken number 2001, the one the first rule named, so a rule left behind
    // would now apply to a different server.
    EXPECT_EQ(world.rules(), std::vector<std::string>{});
    // Looks for the option itself, since tunnel_peer() would give "" for an empty one as well.
    EXPECT_FALSE(testing_support::section_options(world.sandbox, "network.wgclient").count("config"));
}

// The number has the same digits as the account in use, apart from a blank and two other breaks
// between them, so it must not count as another account. The fetch clears the other two peers and
// the rule of 2001, and only the running peer stays.
TEST_F(MullvadRefill, AFetchOfTheSameAccountKeepsTheRunningPeer)
{
    // As Mullvad prints the number.
    const Json answer = fill("1234 5678-9012 3456");
    EXPECT_EQ(err_code(answer), 0);
    ASSERT_EQ(world.names(mullvad), std::vector<std::string>{"peer_2003 Sweden_se-sto-wg-001"});
    EXPECT_EQ(world.peers_of(mullvad)[0], running_peer);
    EXPECT_EQ(world.rules(), std::vector<std::string>{"rule_2 of 2003"});
    EXPECT_EQ(world.tunnel_peer(), "peer_2003");
}

// The unchanged request count shows that the refusal comes before the provider is contacted, so
// the other account number never leaves the router.
TEST_F(MullvadRefill, AFetchOfAnotherAccountWhileRunningIsRefusedUnasked)
{
    const std::size_t requests = world.fake.requests().size();
    const std::string before = world.packages();
    const Json answer = fill("9999888877776666");
    EXPECT_EQ(err_code(answer), 20001017);
    EXPECT_EQ(detail_of(answer), "The tunnel runs on Sweden_se-sto-wg-001, and another account or key "
                                 "pair would replace its own: stop it first.");
    EXPECT_EQ(world.packages(), before);
    EXPECT_EQ(world.fake.requests().size(), requests);
}

// An AzireVPN group of three locations with a rule on each peer, the
// tunnel running on AzireVPN_se-sto.
TEST(AzireVpnRefill, TheRunningLocationKeepsItsPeerOrTheRefillIsRefused)
{
    const std::string without_se_sto = R"({"status":"success","locations":[
        {"name":"fi-hel","city":"Helsinki","country":"Finland","pool":"fi-hel.wg.azirevpn.net",
         "pubkey":"sRc8BYeB4m2xB1xTowZGdPT7APtcqVd3m+N4vP9rgwA="}]})";
    // Lists the running location second and leaves out two that the first fill brought, so a
    // refill has to keep one peer, drop two and add one.
    const std::string with_se_sto = R"({"status":"success","locations":[
        {"name":"fi-hel","city":"Helsinki","country":"Finland","pool":"fi-hel.wg.azirevpn.net",
         "pubkey":"sRc8BYeB4m2xB1xTowZGdPT7APtcqVd3m+N4vP9rgwA="},
        {"name":"se-sto","city":"Stockholm","country":"Sweden","pool":"se-sto.wg.azirevpn.net",
         "pubkey":"9QU8QaNzkJSOKm+pl0ACTAM998NEHsn2j8EIgmCMtj8="}]})";
    // One row for each outcome: kept, refused after asking the provider, and refused without
    // asking.
    struct Case {
        const char *what;
        std::string locations;
        const char *password;
        long long code;
        const char *detail;
        std::vector<std::string> names;  // the group's peers after, the running one first
        bool asked;                      // the provider was asked at all
    } cases[] = {
        {"its location still listed", with_se_sto, "pass", 0, "",
         {"AzireVPN_se-sto", "AzireVPN_fi-hel"}, true},
        {"its location gone", without_se_sto, "pass", 20001017,
         "The tunnel runs on AzireVPN_se-sto, whose location AzireVPN no longer lists: stop it first.",
         {"AzireVPN_se-sto", "AzireVPN_nl-ams", "AzireVPN_us-nyc"}, true},
        {"new credentials", with_se_sto, "other pass", 20001017,
         "The tunnel runs on AzireVPN_se-sto, and signing in anew would give this group another key "
         "pair: stop it first.",
         {"AzireVPN_se-sto", "AzireVPN_nl-ams", "AzireVPN_us-nyc"}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Built anew for each case, so no peers, rules or recorded requests carry over.
        RefillWorld world;
        world.add_group(azire, "AzireVPN", "1", "1");
        world.fake.set_answer("/v2/locations", json_answer(fixture("providers/azirevpn-locations.json")));
        world.fake.set_answer("/v2/ip", json_answer(fixture("providers/azirevpn-ip.json")));
        ASSERT_EQ(err_code(world.call("get_third_config", third_config_params(azire, "user", "pass"))), 0);
        std::vector<Options> peers = world.peers_of(azire);
        // Has to stop the test when it fails, as the code below reads the first peer without a
        // check of its own.
        ASSERT_EQ(peers.size(), 3u);
        std::string rules;
        int running = 0;
        for (std::size_t index = 0; index < peers.size(); ++index) {
            // Skips the five characters of "peer_", so "peer_2001" gives 2001.
            const int number = std::stoi(peers[index].at("section").substr(5));
            rules += rule_of(static_cast<int>(index) + 1, number) + "\n";
            if (peers[index].at("name") == "AzireVPN_se-sto")
                running = number;
        }
        world.append_package(rules);
        world.start_on(azire, running);
        // Counts on the running location being the first peer of the fill, as the expected names
        // show. Its rule is therefore rule_1.
        const Options running_peer = peers[0];
        // The group's own section has to come through unchanged in all three cases, the successful
        // refill included.
        const Options group = world.group(azire);
        const std::string before = world.packages();
        // Taken after the first fill, so that only requests made by the second one count.
        const std::size_t requests = world.fake.requests().size();

        // Swapped only now, so the first fill and the start still worked with the full list.
        world.fake.set_answer("/v2/locations", json_answer(c.locations));
        const Json answer = world.call("get_third_config", third_config_params(azire, "user", c.password));
        EXPECT_EQ(err_code(answer), c.code);
        EXPECT_EQ(detail_of(answer), c.detail);
        std::vector<std::string> names;
        for (const Options &peer : world.peers_of(azire))
            names.push_back(peer.at("name"));
        ASSERT_EQ(names, c.names);
        EXPECT_EQ(world.peers_of(azire)[0], running_peer);
        EXPECT_EQ(world.tunnel_peer(), "peer_" + std::to_string(running));
        EXPECT_EQ(world.group(azire), group);
        // Asks only whether there were new requests, not how many, so the test does not depend on
        // the number a refill makes.
        EXPECT_EQ(world.fake.requests().size() > requests, c.asked);
        if (c.code != 0) {
            EXPECT_EQ(world.packages(), before);
        } else {
            // Only the running peer's rule is left.
            EXPECT_EQ(world.rules(), std::vector<std::string>{"rule_1 of " + std::to_string(running)});
        }
    }
}
