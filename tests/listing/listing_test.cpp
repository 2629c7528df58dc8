// get_config_list and get_all_config_list through the host: which peers
// each answers for a group, the group's stand-in values, and member rules.
#include <string>

#include <gtest/gtest.h>

#include "listing_support.h"
#include "support/sandbox.h"
#include "wg_client.h"

using namespace testing_support;
using namespace listing_test;

namespace {

// The expected answer of a fixture file in the compact form answers take.
std::string expected_answer(const std::string &name)
{
    return dump_json(parse_json(fixture("listing/" + name)).get());
}

} // namespace

TEST(Listing, AnswersForTheFixturePackage)
{
    Sandbox sandbox;
    write_listing_package(sandbox);
    struct Call {
        const char *method;
        const char *params;
        const char *answer_file;
    } transcript[] = {
        // A user group: the peers' own values, members by presence rules.
        {"get_config_list", R"j({"group_id":3})j", "config_list.group_3.json"},
        // A provider peer without its own addresses, key and DNS gets the group's.
        {"get_config_list", R"j({"group_id":5})j", "config_list.group_5.json"},
        // auth_type 2 answers the group's public key.
        {"get_config_list", R"j({"group_id":6})j", "config_list.group_6.json"},
        // group_id "007" reads as group 7 here ...
        {"get_config_list", R"j({"group_id":7})j", "config_list.group_7.json"},
        {"get_config_list", R"j({"group_id":8})j", "config_list.group_8.json"},
        // A group number given as text reads as group 0, which has no peers here.
        {"get_config_list", R"j({"group_id":"3"})j", "config_list.group_8.json"},
        // ... but not as text "7" here, where no group value stands in.
        {"get_all_config_list", "{}", "all_config_list.json"},
    };
    for (const Call &call : transcript) {
        SCOPED_TRACE(std::string(call.method) + " " + call.params);
        EXPECT_EQ(dump_json(sandbox.call(call.method, call.params).get()),
                  expected_answer(call.answer_file));
    }
}

TEST(Listing, GroupNumberIsRequired)
{
    Sandbox sandbox;
    Json answer = sandbox.call("get_config_list", "{}");
    EXPECT_EQ(err_code(answer), 20001011);
    EXPECT_EQ(json_object_get(answer.get(), "peers"), nullptr);
}

TEST(Listing, GroupsWithoutPeersAndNoGroups)
{
    struct Case {
        const char *name;
        std::string package;
        const char *answer;
    } cases[] = {
        {"no groups", "", R"j({"config_list":[]})j"},
        {"groups, no peers",
         "config groups 'group_3'\n\toption group_name 'Home'\n\toption auth_type '0'\n"
         "config groups 'odd'\n\toption group_name 'Odd'\n\toption auth_type '2'\n",
         R"j({"config_list":[{"group_id":3,"group_name":"Home","auth_type":0,"peers":[]},)j"
         R"j({"group_id":0,"group_name":"Odd","auth_type":2,"username":"","peers":[]}]})j"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox sandbox;
        sandbox.write("/etc/config/wireguard", c.package);
        EXPECT_EQ(dump_json(sandbox.call("get_all_config_list").get()), c.answer);
    }
}

// An imported list of networks is kept up to 4095 bytes: both lists answer
// it whole.
TEST(Listing, AllowedIpsAreAnsweredWholeByBothLists)
{
    Sandbox sandbox;
    std::string allowed_ips;
    while (allowed_ips.size() < 4080)
        allowed_ips += "10." + std::to_string(allowed_ips.size() % 250) + ".0.0/16,";
    allowed_ips.resize(4095, '0');
    sandbox.write("/etc/config/wireguard",
                  "config groups 'group_3'\n\toption auth_type '0'\n"
                  "config peers 'peer_12'\n\toption group_id '3'\n\toption allowed_ips '" +
                      allowed_ips + "'\n");
    Json one = sandbox.call("get_config_list", R"j({"group_id":3})j");
    json_t *listed = json_array_get(json_object_get(one.get(), "peers"), 0);
    EXPECT_EQ(json_string_value(json_object_get(listed, "allowed_ips")), allowed_ips);

    Json all = sandbox.call("get_all_config_list");
    json_t *group = json_array_get(json_object_get(all.get(), "config_list"), 0);
    json_t *peer = json_array_get(json_object_get(group, "peers"), 0);
    EXPECT_EQ(json_string_value(json_object_get(peer, "allowed_ips")), allowed_ips);
}

TEST(Listing, TextsInALegacyEncodingAreAnsweredNotDropped)
{
    Sandbox sandbox;
    // A Latin-1 name from an imported file, and a UTF-8 location whose
    // last letter the 128-byte read cuts in half.
    const std::string location = std::string(126, 'a') + "\xc3\xb6";
    sandbox.write("/etc/config/wireguard",
                  "config groups 'group_3'\n\toption auth_type '0'\n"
                  "config peers 'peer_12'\n\toption group_id '3'\n\toption name 'Malm\xf6'\n"
                  "\toption location '" + location + "'\n");
    for (const char *method : {"get_config_list", "get_all_config_list"}) {
        SCOPED_TRACE(method);
        Json answer = sandbox.call(method, R"j({"group_id":3})j");
        json_t *peers = json_object_get(answer.get(), "peers");
        if (!peers)
            peers = json_object_get(json_array_get(json_object_get(answer.get(), "config_list"), 0),
                                    "peers");
        json_t *peer = json_array_get(peers, 0);
        EXPECT_STREQ(json_string_value(json_object_get(peer, "name")), "Malm\xef\xbf\xbd");
        EXPECT_EQ(json_string_value(json_object_get(peer, "location")),
                  std::string(126, 'a') + "\xef\xbf\xbd");
    }
}
