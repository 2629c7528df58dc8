// secrets_test.cpp - stored provider passwords never reach the page, and a
// refill from the page (the stored username, an empty password) signs in
// with the stored password, against the provider fake.
#include <gtest/gtest.h>

#include "provider_fake.h"
#include "support/package_view.h"
#include "web_server.h"

namespace web_testing {
namespace {

using testing_support::dump_json;
using testing_support::Json;

// The number must match the section name group_7 written below, as it is sent as the group_id.
constexpr int azire = 7;
constexpr const char *provider_password = "stored provider secret";

// A server whose AzireVPN group 7 reaches the provider fake.
struct ProviderWorld {
    // The answers and the API addresses are set before any sign-in can happen, so the module talks
    // to the fake from its first request. The login comes last and supplies the token that sign_in
    // uses.
    ProviderWorld()
    {
        for (const auto &[path, file] : {std::pair{"/v2/locations", "azirevpn-locations.json"},
                                         std::pair{"/v2/ip", "azirevpn-ip.json"}})
            fake.set_answer(path, {200, testing_support::fixture(std::string("providers/") + file),
                                   "application/json", false});
        const testing_support::Sandbox &box = server.sandbox();
        for (const char *option : {"azirevpn_api", "mullvad_api"}) {
            // Starts at -1 so that a status which is never filled in fails the check.
            int status = -1;
            box.shell("'" + testing_support::build_path("quci") + "' set wireguard.global." + option +
                          "='" + fake.base_url() + "'",
                      &status);
            EXPECT_EQ(status, 0);
        }
        // Appends to the package as it stands, keeping the settings just made. The group has no
        // username or password yet, so the first sign-in is a registration.
        box.write("/etc/config/wireguard", box.read("/etc/config/wireguard") +
                                               "\nconfig groups 'group_7'\n\toption group_name 'AzireVPN'\n"
                                               "\toption group_type '1'\n\toption auth_type '1'\n");
        session = server.login();
    }

    // Returns the method's own object, which is "{}" on success. Jansson does the quoting of both
    // strings, and json_object_set_new takes over each new value, so only params needs an owner.
    Json sign_in(const std::string &username, const std::string &password)
    {
        Json params(json_object());
        json_object_set_new(params.get(), "group_id", json_integer(azire));
        json_object_set_new(params.get(), "username", json_string(username.c_str()));
        json_object_set_new(params.get(), "password", json_string(password.c_str()));
        return server.call(session, "get_third_config", dump_json(params.get()));
    }

    // One line for each request: method, path and password. A request without a password ends in a
    // space, which the expected strings must keep.
    std::vector<std::string> requests() const
    {
        std::vector<std::string> lines;
        for (const provider_fake::Request &request : fake.requests())
            lines.push_back(request.method + " " + request.path + " " + request.field("password"));
        return lines;
    }

    testing_support::Options group() const
    {
        return testing_support::section_options(server.sandbox(), "wireguard.group_7");
    }

    // The fake is declared before the server, so it is built first and destroyed last and outlives
    // the server that calls it.
    provider_fake::ProviderFake fake;
    WebServer server;
    std::string session;
};

TEST(WebSecrets, StoredProviderPasswordsNeverReachThePage)
{
    ProviderWorld world;
    ASSERT_EQ(dump_json(world.sign_in("alice", provider_password).get()), "{}");
    // The password must really be stored, or its absence from the listings would prove nothing.
    ASSERT_EQ(world.group()["password"], provider_password);
    for (const char *listing : {"get_group_list", "get_all_config_list"}) {
        SCOPED_TRACE(listing);
        HttpAnswer answer = world.server.post_rpc(
            R"({"jsonrpc":"2.0","id":1,"method":"call","params":[")" + world.session +
            R"(","wg_client",")" + listing + R"(",{}]})");
        // Finding the username shows that the listing does contain this account, which gives the
        // two absence checks below their meaning. The key itself must be missing too, not just its
        // value.
        EXPECT_NE(answer.body.find("\"alice\""), std::string::npos) << answer.body;
        EXPECT_EQ(answer.body.find(provider_password), std::string::npos);
        EXPECT_EQ(answer.body.find("\"password\""), std::string::npos);
    }
    // Peer keys are the page's to show.
    Json peers = world.server.call(world.session, "get_config_list", R"({"group_id":7})");
    json_t *first = json_array_get(json_object_get(peers.get(), "peers"), 0);
    EXPECT_EQ(json_string_length(json_object_get(first, "private_key")), 44u) << dump_json(peers.get());
}

TEST(WebSecrets, ARefillSignsInWithTheStoredPassword)
{
    ProviderWorld world;
    ASSERT_EQ(dump_json(world.sign_in("alice", provider_password).get()), "{}");
    // A copy of all the group's options, so the comparison after the refill covers the keys as
    // well as the login.
    const testing_support::Options registered = world.group();
    EXPECT_EQ(world.requests(), (std::vector<std::string>{"GET /v2/locations ",
                                                           "POST /v2/ip stored provider secret"}));

    // The module sees the same credentials: the group's keys stay, only the
    // locations are fetched again, and the stored password is kept.
    EXPECT_EQ(dump_json(world.sign_in("alice", "").get()), "{}");
    EXPECT_EQ(world.group(), registered);
    // Two requests from the registration and one from the refill. A third that fetches locations
    // means there was no second POST.
    EXPECT_EQ(world.requests().size(), 3u);
    EXPECT_EQ(world.requests().back(), "GET /v2/locations ");

    // Another username gets no stored password: it is a new account.
    world.sign_in("bob", "");
    // The line ends after the space: the empty password was sent as it came, and alice's stored
    // one was not lent to bob.
    EXPECT_EQ(world.requests().back(), "POST /v2/ip ");
    EXPECT_EQ(world.group()["username"], "bob");
    EXPECT_EQ(world.group()["password"], "");
}

} // namespace
} // namespace web_testing
