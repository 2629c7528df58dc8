// Filling an AzireVPN group through rpc-host against the provider fake:
// the peers and keys it writes, what reaches the provider, and every way
// the account or the answers can fail.
#include <string>

#include <gtest/gtest.h>

#include "provider_world.h"
#include "support/closed_port.h"
#include "providers/curl_request.h"
#include "wg_client.h"

using namespace provider_tests;

namespace {

// The same id is written out as "7" in location_peer and in the JSON texts of ThirdConfigRefusals,
// so a change here has to be made there too.
constexpr int azire = 7;
constexpr const char *username = "alice@example.org";
// The space has to show up in the form body as a plus sign, which the expected request body spells
// out as correct+horse.
constexpr const char *password = "correct horse";

// An AzireVPN group and a fake that answers both requests well.
void prepare_azirevpn(World &world, const std::string &group_name = "AzireVPN",
                      const Options &group_options = {})
{
    // The two "1" are the group type and the auth type, in the order ThirdConfigRefusals uses; an
    // AzireVPN group with auth type "2" is refused there with 20001101.
    world.add_group(azire, group_name, "1", "1", group_options);
    // A later set_answer for the same path takes the place of this one, which is how the tests
    // swap in a failing answer after the set-up.
    world.fake.set_answer("/v2/locations", json_answer(fixture("providers/azirevpn-locations.json")));
    world.fake.set_answer("/v2/ip", json_answer(fixture("providers/azirevpn-ip.json")));
}

// Does what AzireVpnFill::fill does, for the plain TEST cases that build a World of their own,
// often a new one for each row of a table.
Json fill_in(World &world, const std::string &user, const std::string &pass)
{
    return world.call("get_third_config", third_config_params(azire, user, pass));
}

// GoogleTest builds a new fixture object for each TEST_F, so the configuration and the list of
// requests start afresh per test but build up over several fills within one.
class AzireVpnFill : public ::testing::Test {
protected:
    void SetUp() override { prepare_azirevpn(world); }

    // Calling this twice without arguments gives the second fill the same credentials as the
    // first, which is the case where no new registration is expected.
    Json fill(const std::optional<std::string> &user = username,
              const std::optional<std::string> &pass = password)
    {
        return world.call("get_third_config", third_config_params(azire, user, pass));
    }

    // Gives "METHOD path" for each request since the world was made. Nothing is cleared between
    // fills, so what is expected after a second fill includes the requests of the first.
    std::vector<std::string> request_lines() const
    {
        std::vector<std::string> lines;
        for (const provider_fake::Request &request : world.fake.requests())
            lines.push_back(request.method + " " + request.path);
        return lines;
    }

    World world;
};

// The complete set of options a written peer must have. It is compared as a whole, so an extra or
// a missing option fails the test just as a wrong value does.
Options location_peer(const std::string &section, const std::string &name,
                      const std::string &end_point, const std::string &public_key)
{
    return {{"section", section},        {"group_id", "7"},
            {"name", name},              {"end_point", end_point},
            {"public_key", public_key},  {"allowed_ips", "0.0.0.0/0,::/0"},
            {"persistent_keepalive", "25"}, {"local_access", "0"},
            {"masq", "1"}};
}

} // namespace

TEST_F(AzireVpnFill, WritesOnePeerPerLocationWithTheGroupsKeysAndAddresses)
{
    Json answer = fill();
    // Success is a bare empty object without an error field; the other tests read the same result
    // as err_code 0.
    EXPECT_EQ(testing_support::dump_json(answer.get()), "{}");

    Options group = world.group(azire);
    // A 32-byte key takes 44 characters in base64: eleven groups of four, the last one padded.
    ASSERT_EQ(group["public_key"].size(), 44u);
    // Works the public key out again from the stored private key, which shows that the two belong
    // together. Base64 has no single quote, so the key can stand between them in the shell
    // command; wg ends its output with a newline, hence the one added to the expected text.
    EXPECT_EQ(world.sandbox.shell("printf '%s' '" + group["private_key"] + "' | wg pubkey"),
              group["public_key"] + "\n");
    EXPECT_EQ(group["address_v4"], "10.10.12.34/32");
    EXPECT_EQ(group["address_v6"], "2a0e:1c80:1:1::1234/128");
    EXPECT_EQ(group["dns"], "91.231.153.2,192.211.0.2");
    EXPECT_EQ(group["username"], username);
    EXPECT_EQ(group["password"], password);

    std::vector<Options> peers = world.peers_of(azire);
    // Has to stop the test on a wrong count, because the loop below indexes expected by peer and
    // that table has three rows.
    ASSERT_EQ(peers.size(), 3u);
    // The columns are peer name, end point and public key. The name is the location's name behind
    // "AzireVPN_", and the end point is the location's pool with port 51820 added.
    const char *expected[][3] = {
        {"AzireVPN_se-sto", "se-sto.wg.azirevpn.net:51820", "9QU8QaNzkJSOKm+pl0ACTAM998NEHsn2j8EIgmCMtj8="},
        {"AzireVPN_nl-ams", "nl-ams.wg.azirevpn.net:51820", "uZbW+m3ihcRedhijMJwDqJPPHTI8ERioNh3CWa7HTgU="},
        {"AzireVPN_us-nyc", "us-nyc.wg.azirevpn.net:51820", "XvkYzUZn28CMV59Y6KXtHq10MB0SMwAXYlRc+YU9yRI="},
    };
    // The section name is taken from the peer itself, so it is left unchecked while the other
    // options are compared.
    for (std::size_t index = 0; index < peers.size(); ++index)
        EXPECT_EQ(peers[index], location_peer(peers[index]["section"], expected[index][0],
                                              expected[index][1], expected[index][2]));

    std::vector<provider_fake::Request> requests = world.fake.requests();
    // The order matters: the locations come before the registration. The assertion also guards
    // requests[1] on the next line.
    ASSERT_EQ(request_lines(), (std::vector<std::string>{"GET /v2/locations", "POST /v2/ip"}));
    // The key must be encoded because base64 can contain a plus sign, which a form decoder would
    // read as a space.
    EXPECT_EQ(requests[1].body, std::string("username=") + username + "&password=correct+horse&key=" +
                                    url_encoded(group["public_key"]));
}

TEST_F(AzireVpnFill, SameCredentialsKeepTheKeysAndOnlyFetchTheLocations)
{
    fill();
    const Options first = world.group(azire);
    // One location in place of three, so that a peer left over from the first fill would show up
    // in the count below.
    world.fake.set_answer("/v2/locations", json_answer(R"({"status":"success","locations":[
        {"name":"fi-hel","city":"Helsinki","country":"Finland","pool":"fi-hel.wg.azirevpn.net",
         "pubkey":"sRc8BYeB4m2xB1xTowZGdPT7APtcqVd3m+N4vP9rgwA="}]})"));
    Json answer = fill();
    EXPECT_EQ(err_code(answer), 0);
    // Compares the whole group, so the key pair, addresses, DNS servers and credentials must all
    // be what the first fill stored.
    EXPECT_EQ(world.group(azire), first);
    std::vector<Options> peers = world.peers_of(azire);
    ASSERT_EQ(peers.size(), 1u);
    EXPECT_EQ(peers[0]["name"], "AzireVPN_fi-hel");
    // Three requests and not four: the second fill sends no POST, since the stored credentials
    // match and a key is already registered.
    EXPECT_EQ(request_lines(), (std::vector<std::string>{"GET /v2/locations", "POST /v2/ip",
                                                          "GET /v2/locations"}));
}

TEST_F(AzireVpnFill, CredentialsReachTheProviderAsEnteredAndAreStoredSo)
{
    // A quote or backslash passed on without care would end or alter a quoted string in a shell
    // command or in the configuration file.
    const std::string odd_user = "o'brien \"x\" \\ é";
    // A bare & or = would split the form into wrong fields, and %41 would arrive as the letter A
    // if the text were decoded once too often or sent without encoding its percent sign.
    const std::string odd_password = "p&ss=w'rd\t%41 é";
    Json answer = fill(odd_user, odd_password);
    ASSERT_EQ(err_code(answer), 0);
    const Options group = world.group(azire);
    EXPECT_EQ(group.at("username"), odd_user);
    EXPECT_EQ(group.at("password"), odd_password);
    // The account name goes unencoded, the password and key form-encoded.
    EXPECT_EQ(world.fake.requests().back().body, "username=" + odd_user + "&password=" +
                                                     url_encoded(odd_password) + "&key=" +
                                                     url_encoded(group.at("public_key")));
}

TEST_F(AzireVpnFill, NoCommandLineHoldsTheCredentials)
{
    // Unusual strings, so that a match in some command line cannot be a coincidence.
    const std::string secret_user = "user-7f3a9c";
    const std::string secret_password = "pw-0b5e2d81";
    HeldCall held = call_while_held(world, "/v2/ip", "get_third_config",
                                    third_config_params(azire, secret_user, secret_password));
    ASSERT_TRUE(held.held);
    // Without curl in the list, the next check would pass on command lines that say nothing about
    // the request.
    EXPECT_TRUE(curl_among(held.command_lines));
    EXPECT_EQ(lines_holding(held.command_lines, {secret_user, secret_password}),
              std::vector<std::string>{});
    // The held request still has to end in a normal successful fill.
    EXPECT_EQ(err_code(held.answer), 0);
}

TEST(AzireVpnRegistrationAnswers, ThoseThatAreNoSuccessStoreNoKey)
{
    // A refused sign-in and a full account have codes of their own; the other rows share 20001107.
    // The cut-off row sends the good fixture with the connection dropped, so there the broken
    // transfer is the fault and not the content.
    struct Case {
        const char *what;
        provider_fake::Answer answer;
        long long code;
    } cases[] = {
        {"wrong password", json_answer(R"({"status":"error","message":"Invalid username or password"})", 401), 20001100},
        {"full account", json_answer(R"({"status":"error","message":"You have reached the maximum amount of IP's in use"})"), 20001205},
        {"other error", json_answer(R"({"status":"error","message":"Internal error"})"), 20001107},
        {"error without message", json_answer(R"({"status":"error"})"), 20001107},
        {"proxy error page", html_error_page(), 20001107},
        {"truncated body", json_answer(R"({"status":"success","ipv4":{"addr)"), 20001107},
        {"transfer cut off", {200, fixture("providers/azirevpn-ip.json"), "application/json", true}, 20001107},
        {"no status", json_answer(R"({"ipv4":{"address":"10.10.12.34","netmask":32}})"), 20001107},
        {"other status", json_answer(R"({"status":"pending"})"), 20001107},
        {"success without ipv4", json_answer(R"({"status":"success","dns":["91.231.153.2"]})"), 20001107},
        {"netmask as text", json_answer(R"({"status":"success","ipv4":{"address":"10.10.12.34","netmask":"32"}})"), 20001107},
        {"address not IPv4", json_answer(R"({"status":"success","ipv4":{"address":"<html>","netmask":32}})"), 20001107},
        {"not an object", json_answer(R"(["success"])"), 20001107},
        {"empty body", text_answer(""), 20001107},
    };
    for (const Case &c : cases) {
        // A new world per row keeps anything one answer caused to be stored from hiding in the
        // next row's checks.
        World world;
        prepare_azirevpn(world);
        world.fake.set_answer("/v2/ip", c.answer);
        Json answer = fill_in(world, username, password);
        EXPECT_EQ(err_code(answer), c.code) << c.what;
        const Options group = world.group(azire);
        EXPECT_EQ(group.count("public_key"), 0u) << c.what;
        EXPECT_EQ(group.count("private_key"), 0u) << c.what;
        // The credentials are not stored either when the provider's answer is unusable. That
        // differs from a missing wg tool on a new group, where
        // WithoutTheWgToolNoKeyIsMadeButTheCredentialsAreKept expects them to stay.
        EXPECT_EQ(group.count("username"), 0u) << c.what;
        EXPECT_TRUE(world.peers_of(azire).empty()) << c.what;
    }
}

TEST_F(AzireVpnFill, AFailedRegistrationIsTriedAgainOnTheNextFill)
{
    world.fake.set_answer("/v2/ip", html_error_page());
    EXPECT_EQ(err_code(fill()), 20001107);
    world.fake.set_answer("/v2/ip", json_answer(fixture("providers/azirevpn-ip.json")));
    EXPECT_EQ(err_code(fill()), 0);
    // The failed fill stored no key, so the same credentials lead to a second POST here, unlike
    // after a successful fill. The locations are fetched anew as well.
    EXPECT_EQ(request_lines(), (std::vector<std::string>{"GET /v2/locations", "POST /v2/ip",
                                                          "GET /v2/locations", "POST /v2/ip"}));
    EXPECT_EQ(world.group(azire)["address_v4"], "10.10.12.34/32");
    EXPECT_EQ(world.peers_of(azire).size(), 3u);
}

// The 104 stands for the end of code 20001104. The cases cover an empty list, no list, an object
// where an array belongs, an entry without a pool, and two bodies that are not JSON.
TEST_F(AzireVpnFill, LocationListsWithoutAUsableLocationGive104)
{
    const provider_fake::Answer answers[] = {
        json_answer(R"({"status":"success","locations":[]})"),
        json_answer(R"({"status":"success"})"),
        json_answer(R"({"status":"success","locations":{"name":"se-sto"}})"),
        json_answer(R"({"status":"success","locations":[{"name":"se-sto","city":"Stockholm","country":"Sweden","pubkey":"k"}]})"),
        html_error_page(),
        text_answer("not json"),
    };
    for (const provider_fake::Answer &locations : answers) {
        world.fake.set_answer("/v2/locations", locations);
        // The start of the body names the failing case, and cutting it at 80 characters keeps an
        // error page from flooding the output.
        EXPECT_EQ(err_code(fill()), 20001104) << locations.body.substr(0, 80);
    }
    // The list is judged before the registration, so a useless list must not lead to a POST that
    // registers a key for nothing.
    for (const provider_fake::Request &request : world.fake.requests())
        EXPECT_EQ(request.path, "/v2/locations");
}

TEST_F(AzireVpnFill, ADeadEndpointEndsTheFillAtOnce)
{
    testing_support::ClosedPort dead;
    world.point_settings_at(dead.url());
    // The locations are asked for first, so an endpoint that cannot be reached gives their code
    // and not the registration's 20001107.
    EXPECT_EQ(err_code(fill()), 20001104);
    world.point_settings_at(world.fake.base_url());
    // The locations come, then the registration finds the line dropped.
    world.fake.set_answer("/v2/ip", {200, fixture("providers/azirevpn-ip.json"), "application/json", true});
    EXPECT_EQ(err_code(fill()), 20001107);
    // The body sent was a complete, good answer, yet nothing of it may be used once the transfer
    // itself has failed.
    EXPECT_EQ(world.group(azire).count("public_key"), 0u);
}

namespace {

// A group filled before: its key pair, addresses and credentials, two
// peers with a route rule each, a peer of another group, the token file.
const Options old_account = {{"username", "old-user"}, {"password", "old-pass"},
                             {"public_key", "XvkYzUZn28CMV59Y6KXtHq10MB0SMwAXYlRc+YU9yRI="},
                             {"private_key", "SBXJpSUsr1rUDf9x0nGa0j0jSdgSJw5iHql6dhzTIY4="},
                             {"address_v4", "10.10.1.1/32"}, {"address_v6", "2a0e::1/128"},
                             {"dns", "91.231.153.2"}};

// The group name is a parameter because removal of the token file depends on its exact spelling.
void prepare_old_account(World &world, const std::string &group_name = "AzireVPN")
{
    prepare_azirevpn(world, group_name, old_account);
    // The first number is the peer id, which the route rules below refer to; the second is the
    // group.
    world.add_peer(11, azire, "AzireVPN_se-sto");
    world.add_peer(12, azire, "AzireVPN_nl-ams");
    // Belongs to group 8 and must outlive any replacement of group 7's peers.
    world.add_peer(13, 8, "someone else");
    world.append_package("config route_rules 'rule_1'\n\toption peer_id '11'\n\toption dest '10.1.0.0/16'\n\n"
                         "config route_rules 'rule_2'\n\toption peer_id '12'\n\toption dest '10.2.0.0/16'\n");
    world.sandbox.write("/etc/wireguard/token/azire_token", "token");
}

} // namespace

// New credentials are judged by a registration before anything of the old
// account is forgotten: a sign-in that fails, however it fails, leaves the
// key pair, the peers with their rules, the credentials and the token.
TEST(AzireVpnCredentials, ASignInThatFailsChangesNothing)
{
    // The path says which of the two requests gets the bad answer; the other keeps the good one
    // from prepare_old_account. The detail is compared as exact text, so rewording a message means
    // changing it here too.
    struct Case {
        const char *what;
        const char *path;
        provider_fake::Answer answer;
        long long code;
        const char *detail;
    } cases[] = {
        {"wrong password", "/v2/ip",
         json_answer(R"({"status":"error","message":"Invalid username or password"})", 401), 20001100,
         "AzireVPN refused the account name or password."},
        {"full account", "/v2/ip",
         json_answer(R"({"status":"error","message":"You have reached the maximum amount of IP's in use"})"),
         20001205, "AzireVPN answered that the account already has as many devices as it may have."},
        {"another error", "/v2/ip", json_answer(R"({"status":"error","message":"Internal error"})"), 20001107,
         "AzireVPN gave an answer to the sign-in that was the error \"Internal error\"."},
        {"a proxy's error page", "/v2/ip", html_error_page(), 20001107,
         "AzireVPN gave an answer to the sign-in that was not JSON."},
        {"no status", "/v2/ip", json_answer(R"({"ipv4":{"address":"10.10.12.34","netmask":32}})"), 20001107,
         "AzireVPN gave an answer to the sign-in that had no status."},
        {"no IPv4 address", "/v2/ip", json_answer(R"({"status":"success","dns":["91.231.153.2"]})"), 20001107,
         "AzireVPN gave an answer to the sign-in that assigned no IPv4 address."},
        {"cut off", "/v2/ip", {200, fixture("providers/azirevpn-ip.json"), "application/json", true}, 20001107,
         "AzireVPN broke off its answer."},
        {"no locations", "/v2/locations", json_answer(R"({"status":"success","locations":[]})"), 20001104,
         "AzireVPN's list of locations held no locations."},
        {"no complete location", "/v2/locations",
         json_answer(R"({"status":"success","locations":[{"name":"se-sto","pubkey":"k"}]})"), 20001104,
         "AzireVPN's list of locations held no complete location."},
        {"locations not JSON", "/v2/locations", html_error_page(), 20001104,
         "AzireVPN's list of locations was not JSON."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        World world;
        prepare_old_account(world);
        world.fake.set_answer(c.path, c.answer);
        // Taken after the set-up and compared as file text, so even a rewrite that only moved
        // sections or changed quoting would count as a change.
        const std::string before = world.sandbox.read("/etc/config/wireguard");
        // The user name is the stored one and only the password differs, which must be enough to
        // count as new credentials and bring about a registration.
        Json answer = fill_in(world, "old-user", "new-pass");
        EXPECT_EQ(err_code(answer), c.code);
        EXPECT_EQ(detail_of(answer), c.detail);
        EXPECT_EQ(world.sandbox.read("/etc/config/wireguard"), before);
        EXPECT_TRUE(world.sandbox.exists("/etc/wireguard/token/azire_token"));
    }
    // Unreachable, or no key pair to register.
    World world(Sandbox::Options{.fake_ip = true, .with_wg_tool = false});
    // The provider's answers are the good ones here, so the missing wg tool is what ends the fill.
    prepare_old_account(world);
    const std::string before = world.sandbox.read("/etc/config/wireguard");
    Json answer = fill_in(world, "old-user", "new-pass");
    EXPECT_EQ(err_code(answer), 20001024);
    EXPECT_EQ(detail_of(answer), "The wg tool could not make a key pair.");
    EXPECT_EQ(world.sandbox.read("/etc/config/wireguard"), before);
    testing_support::ClosedPort dead;
    world.point_settings_at(dead.url());
    // A new snapshot is needed because the settings have been pointed elsewhere since the last
    // one, and that must not be blamed on the fill.
    const std::string pointed = world.sandbox.read("/etc/config/wireguard");
    answer = fill_in(world, "old-user", "new-pass");
    // The wg tool is still missing, but the locations fail first. Together with the case above
    // this fixes the order: locations, then key pair, then registration.
    EXPECT_EQ(err_code(answer), 20001104);
    EXPECT_EQ(detail_of(answer), "AzireVPN could not be reached.");
    EXPECT_EQ(world.sandbox.read("/etc/config/wireguard"), pointed);
}

// Once a new registration is usable the old account goes: its key pair,
// its peers with their rules, and (for the group named "AzireVPN" exactly)
// its token.
TEST(AzireVpnCredentials, UsableNewCredentialsReplaceTheOldAccount)
{
    // Both spellings fill as an AzireVPN group and replace the old account; they differ only in
    // what happens to the token file.
    struct Case {
        const char *group_name;
        bool token_removed;
    } cases[] = {{"AzireVPN", true}, {"azirevpn", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.group_name);
        World world;
        prepare_old_account(world, c.group_name);
        EXPECT_EQ(err_code(fill_in(world, "old-user", "new-pass")), 0);
        const Options group = world.group(azire);
        EXPECT_NE(group.at("public_key"), old_account.at("public_key"));
        EXPECT_EQ(group.at("address_v4"), "10.10.12.34/32");
        EXPECT_EQ(group.at("password"), "new-pass");
        // The three peers of the fixture stand in place of the two old ones, not beside them.
        EXPECT_EQ(world.peers_of(azire).size(), 3u);
        EXPECT_EQ(world.peers_of(8).size(), 1u);
        // Both rules pointed at peers 11 and 12. With those gone, a rule left behind would refer
        // to a peer that no longer exists.
        EXPECT_EQ(testing_support::sections_of_type(world.sandbox, "wireguard", "route_rules").size(), 0u);
        EXPECT_EQ(world.sandbox.exists("/etc/wireguard/token/azire_token"), !c.token_removed);
    }
}

// A typo, then the right password again: the account, its key and its
// registration at the provider stay; the second fill only fetches locations.
TEST(AzireVpnCredentials, ATypoKeepsTheAccountAndItsRegistration)
{
    World world;
    prepare_azirevpn(world);
    ASSERT_EQ(err_code(fill_in(world, username, password)), 0);
    // The state after the first good fill, which both the failed and the repeated fill must leave
    // untouched.
    const Options group = world.group(azire);
    const std::size_t peers = world.peers_of(azire).size();
    world.fake.set_answer("/v2/ip", json_answer(R"({"status":"error","message":"Invalid username or password"})", 401));
    // One letter differs from the stored password, so this fill registers and is refused.
    EXPECT_EQ(err_code(fill_in(world, username, "correct horsf")), 20001100);
    EXPECT_EQ(world.group(azire), group);
    EXPECT_EQ(world.peers_of(azire).size(), peers);
    // The fake still refuses registrations at this point, so success is possible only if the
    // stored credentials match and no POST is sent.
    EXPECT_EQ(err_code(fill_in(world, username, password)), 0);
    EXPECT_EQ(world.group(azire), group);
    std::vector<std::string> requests;
    for (const provider_fake::Request &request : world.fake.requests())
        requests.push_back(request.method + " " + request.path);
    // Of the two POSTs, the first is the real registration and the second is the typo's; the last
    // fill adds a GET alone.
    EXPECT_EQ(requests, (std::vector<std::string>{"GET /v2/locations", "POST /v2/ip", "GET /v2/locations",
                                                  "POST /v2/ip", "GET /v2/locations"}));
}

// Credentials the package holds whole compare equal on the next fill.
TEST(AzireVpnCredentials, LongCredentialsThatFitAreRegisteredOnce)
{
    World world;
    prepare_azirevpn(world);
    // 511 characters is the longest that passes, since ThirdConfigRefusals has 512 refused with
    // 20001012.
    const std::string user(511, 'u'), pass(511, 'p');
    ASSERT_EQ(err_code(fill_in(world, user, pass)), 0);
    ASSERT_EQ(err_code(fill_in(world, user, pass)), 0);
    // GET and POST from the first fill, then one GET. Had the stored text been cut short, the
    // second fill would have seen new credentials and made it four.
    EXPECT_EQ(world.fake.requests().size(), 3u);
    EXPECT_EQ(world.group(azire).at("username"), user);
}

TEST(AzireVpnKeys, WithoutTheWgToolNoKeyIsMadeButTheCredentialsAreKept)
{
    World world(Sandbox::Options{.fake_ip = true, .with_wg_tool = false});
    prepare_azirevpn(world);
    Json answer = fill_in(world, username, password);
    EXPECT_EQ(err_code(answer), 20001024);
    const Options group = world.group(azire);
    // The call fails and still leaves the credentials in a group that had none. With an old
    // account in place the same failure leaves the stored ones alone, as
    // ASignInThatFailsChangesNothing checks.
    EXPECT_EQ(group.count("public_key"), 0u);
    EXPECT_EQ(group.at("username"), username);
    EXPECT_TRUE(world.peers_of(azire).empty());
    // The one request shows that the key pair is made after the list is fetched and that no
    // registration is tried without a key.
    ASSERT_EQ(world.fake.requests().size(), 1u);
    EXPECT_EQ(world.fake.requests()[0].path, "/v2/locations");
}

// A transcript of calls that never reach the provider.
TEST(ThirdConfigRefusals, AnswerTheirErrorWithoutARequest)
{
    // The parameters are raw JSON text so that fields can be missing, null or of the wrong type.
    // In these rows 20001011 answers a missing or mistyped group_id or username, 20001102 a
    // missing or null password, 20001101 a name and type combination that is not taken, and
    // 20001012 a value that is not acceptable, such as a blank group name, a line break, 512
    // characters or group 8, which does not exist.
    struct Case {
        const char *group_name, *group_type, *auth_type;
        std::string params;
        long long code;
    } cases[] = {
        {"AzireVPN", "1", "1", R"({"username":"u","password":"p"})", 20001011},
        {"AzireVPN", "1", "1", R"({"group_id":7,"password":"p"})", 20001011},
        {"AzireVPN", "1", "1", R"({"group_id":7,"username":42,"password":"p"})", 20001011},
        {"AzireVPN", "1", "1", R"({"group_id":7,"username":"u"})", 20001102},
        {"azireVPN", "1", "1", R"({"group_id":7,"username":"u","password":null})", 20001102},
        {"AzireVPN", "1", "2", R"({"group_id":7,"username":"u","password":"p"})", 20001101},
        {"Mullvad", "1", "1", R"({"group_id":7,"username":"u","password":"p"})", 20001101},
        {"Mullvad", "2", "2", R"({"group_id":7,"username":"u"})", 20001101},
        {"PIA", "1", "1", R"({"group_id":7,"username":"u","password":"p"})", 20001101},
        {" AzireVPN ", "1", "1", R"({"group_id":7,"username":"u","password":"p"})", 20001101},
        {"   ", "1", "1", R"({"group_id":7,"username":"u","password":"p"})", 20001012},
        {"AzireVPN", "1", "1", R"({"group_id":7,"username":"u","password":"two\nlines"})", 20001012},
        {"AzireVPN", "1", "1", R"({"group_id":7,"username":"u","password":")" + std::string(512, 'p') + R"("})", 20001012},
        {"AzireVPN", "1", "1", R"({"group_id":7,"username":")" + std::string(512, 'u') + R"(","password":"p"})", 20001012},
        {"Mullvad", "1", "2", R"({"group_id":7,"username":"1234 abcd"})", 20001012},
        {"Mullvad", "1", "2", R"({"group_id":7,"username":" - "})", 20001012},
        {"Mullvad", "1", "2", R"({"group_id":7,"username":"1234\r\n"})", 20001012},
        {"AzireVPN", "1", "1", R"({"group_id":8,"username":"u","password":"p"})", 20001012},
    };
    for (const Case &c : cases) {
        World world;
        // Always creates group 7, which is why the row asking for group 8 finds nothing.
        // "azireVPN" gets the same answer as "AzireVPN", while the name with spaces around it is
        // not recognised.
        world.add_group(azire, c.group_name, c.group_type, c.auth_type);
        Json answer = world.call("get_third_config", c.params);
        EXPECT_EQ(err_code(answer), c.code) << c.group_name << " " << c.params;
        EXPECT_NE(detail_of(answer), "") << c.params;
        EXPECT_TRUE(world.fake.requests().empty()) << c.params;
    }
    World world;
    // With the whole package file gone the call has yet another code, apart from the one for an
    // unknown group.
    world.sandbox.remove("/etc/config/wireguard");
    EXPECT_EQ(err_code(world.call("get_third_config", third_config_params(azire, "u", "p"))),
              20001014);
}

// The steps themselves, as the module exports them.
TEST(AzireVpnLocations, OnlyUsableLocationsFillTheTable)
{
    World world;
    world.fake.set_answer("/v2/locations", json_answer(fixture("providers/azirevpn-locations-rough.json")));
    // Zeroed, so that the entry after the last one filled reads as an empty name.
    wg_location table[WG_LOCATION_TABLE_SIZE] = {};
    // The return value is the number of entries filled, not an error code, so 0 means that no
    // location could be used.
    ASSERT_EQ(get_country_url(table), 2);
    EXPECT_STREQ(table[0].name, "se-sto");
    EXPECT_STREQ(table[0].pool, "se-sto.wg.azirevpn.net");
    // A long name is cut to what a location record holds.
    EXPECT_STREQ(table[1].name, "ch-zrh-with-a-l");
    EXPECT_STREQ(table[1].city, "Zürich");
    EXPECT_STREQ(table[2].name, "");
}

TEST(AzireVpnLocations, ALongListIsReadWholeUpToTheTablesSize)
{
    World world;
    std::string list = "{\n    \"status\": \"success\",\n    \"locations\": [\n";
    // Two more than the table's 128 entries, so the last one kept is loc-127, and loc-128 and
    // loc-129 must be dropped without writing past the end.
    for (int index = 0; index < 130; ++index) {
        list += std::string(index ? ",\n" : "") + "        {\n            \"name\": \"loc-" +
                std::to_string(index) + "\",\n            \"city\": \"City " + std::to_string(index) +
                "\",\n            \"country\": \"Country\",\n            \"iso\": \"cc\",\n"
                "            \"pool\": \"loc-" + std::to_string(index) + ".wg.azirevpn.net\",\n"
                "            \"pubkey\": \"9QU8QaNzkJSOKm+pl0ACTAM998NEHsn2j8EIgmCMtj8=\",\n"
                "            \"status\": \"online\",\n            \"dns\": [\"91.231.153.2\"]\n        }";
    }
    list += "\n    ]\n}\n";
    // Keeps the list long: were an entry shortened, the test could otherwise turn into one for a
    // small answer without anyone noticing.
    ASSERT_GT(list.size(), 34000u);
    world.fake.set_answer("/v2/locations", json_answer(list));
    wg_location table[WG_LOCATION_TABLE_SIZE] = {};
    EXPECT_EQ(get_country_url(table), WG_LOCATION_TABLE_SIZE);
    EXPECT_STREQ(table[WG_LOCATION_TABLE_SIZE - 1].name, "loc-127");

    // Past the answer cap the list is not used at all.
    list.insert(list.size() - 3, std::string(wg::providers::max_answer_bytes, ' '));
    world.fake.set_answer("/v2/locations", json_answer(list));
    wg_location unused[WG_LOCATION_TABLE_SIZE] = {};
    EXPECT_EQ(get_country_url(unused), 0);
}

TEST(AzireVpnRegistration, TheAddressRecordTakesWhatTheAnswerAssigns)
{
    // A DNS entry that is not text leaves an empty place, so a trailing comma remains, while one
    // with a line break is dropped together with its comma. An IPv6 netmask sent as text just
    // leaves out that address; the same mistake in the IPv4 part makes the whole registration
    // fail.
    struct Case {
        const char *answer;
        const char *address_v4, *address_v6, *dns;
    } cases[] = {
        {R"({"status":"success","ipv4":{"address":"10.10.12.34","netmask":32},"dns":["91.231.153.2","192.211.0.2"]})",
         "10.10.12.34/32", "", "91.231.153.2,192.211.0.2"},
        {R"({"status":"success","ipv4":{"address":"10.10.12.34","netmask":32},"dns":["91.231.153.2",5]})",
         "10.10.12.34/32", "", "91.231.153.2,"},
        {R"({"status":"success","ipv4":{"address":"10.10.12.34","netmask":32},"ipv6":{"address":"2a0e::5","netmask":"128"},"dns":[]})",
         "10.10.12.34/32", "", ""},
        {R"({"status":"success","ipv4":{"address":"10.10.12.34","netmask":32},"ipv6":{"address":"2a0e::5","netmask":128},"dns":["a\nb","192.211.0.2"]})",
         "10.10.12.34/32", "2a0e::5/128", "192.211.0.2"},
    };
    for (const Case &c : cases) {
        World world;
        world.fake.set_answer("/v2/ip", json_answer(c.answer));
        wg_address address = {};
        // Here 0 means success, unlike get_country_url, where it means that nothing was found.
        EXPECT_EQ(get_country_config(&address, "user", "pass", "key"), 0) << c.answer;
        EXPECT_STREQ(address.address_v4, c.address_v4) << c.answer;
        EXPECT_STREQ(address.address_v6, c.address_v6) << c.answer;
        EXPECT_STREQ(address.dns, c.dns) << c.answer;
    }
}

TEST(AzireVpnRegistration, EscapedCredentialsAreSentAsTheTextItself)
{
    World world;
    world.fake.set_answer("/v2/ip", json_answer(fixture("providers/azirevpn-ip.json")));
    wg_address address = {};
    char escaped[512];
    // get_country_config takes credentials in this escaped form and has to undo it before sending,
    // or the escape characters would reach the provider as part of the name and password.
    escape_single_quote("it's", escaped, sizeof escaped);
    ASSERT_EQ(get_country_config(&address, escaped, escaped, "k+y="), 0);
    // The name goes out as it is, while in the password the quote becomes %27. In the key k+y= the
    // plus becomes %2B and the equals sign %3D.
    EXPECT_EQ(world.fake.requests().back().body, "username=it's&password=it%27s&key=k%2By%3D");
}
