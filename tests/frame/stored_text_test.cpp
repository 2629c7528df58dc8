// Every method that answers stored text answers it, whatever bytes the
// package holds: a name in a legacy encoding, or a character cut in half
// by a read width, comes back with U+FFFD in place of the bytes that are
// not UTF-8, never as a missing member.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/sandbox.h"

using namespace testing_support;

namespace {

const std::string replacement = "\xef\xbf\xbd";
// 128-byte reads keep 127 bytes: the last letter is cut after its first byte.
const std::string cut_name = std::string(126, 'g') + "\xc3\xb6";

const std::string package =
    "config groups 'group_3'\n\toption group_name 'Caf\xe9'\n\toption group_type '2'\n"
    "\toption auth_type '0'\n"
    "config groups 'group_4'\n\toption group_name '" + cut_name + "'\n\toption group_type '1'\n"
    "\toption auth_type '1'\n\toption username 'Jos\xe9'\n\toption password 'p\xe4ss'\n"
    "config peers 'peer_12'\n\toption group_id '3'\n\toption name 'Malm\xf6'\n"
    "\toption end_point 'h\xf6st.example:51820'\n"
    "config route_rules 'rule_5'\n\toption peer_id '12'\n\toption route_flag '4'\n"
    "\toption dest '10.\xb5.0.0'\n\toption mask '16'\n\toption gateway 'gw\xe9'\n"
    "\toption scope 'l\xefnk'\n";

// The member at a path of keys and array indexes ("groups/0/group_name").
json_t *member_at(json_t *value, const std::string &path)
{
    std::size_t start = 0;
    while (value && start <= path.size()) {
        const std::size_t slash = std::min(path.find('/', start), path.size());
        const std::string step = path.substr(start, slash - start);
        value = step.find_first_not_of("0123456789") == std::string::npos
                    ? json_array_get(value, std::stoul(step))
                    : json_object_get(value, step.c_str());
        start = slash + 1;
    }
    return value;
}

struct AnsweredText {
    const char *method;
    const char *params;
    const char *member;
    std::string expected;
};

} // namespace

TEST(StoredTexts, AreAnsweredMendedByEveryMethod)
{
    const std::vector<AnsweredText> cases = {
        {"get_group_list", "{}", "groups/0/group_name", "Caf" + replacement},
        {"get_group_list", "{}", "groups/1/group_name", std::string(126, 'g') + replacement},
        {"get_group_list", "{}", "groups/1/username", "Jos" + replacement},
        {"get_group_list", "{}", "groups/1/password", "p" + replacement + "ss"},
        {"get_all_config_list", "{}", "config_list/0/group_name", "Caf" + replacement},
        {"get_all_config_list", "{}", "config_list/1/username", "Jos" + replacement},
        {"get_all_config_list", "{}", "config_list/0/peers/0/name", "Malm" + replacement},
        {"get_config_list", R"({"group_id":3})", "peers/0/name", "Malm" + replacement},
        {"get_route_list", R"({"group_id":3,"peer_id":12})", "ipv4_route_rules/0/dest",
         "10." + replacement + ".0.0/16"},
        {"get_route_list", R"({"group_id":3,"peer_id":12})", "ipv4_route_rules/0/gateway",
         "gw" + replacement},
        {"get_route_list", R"({"group_id":3,"peer_id":12})", "ipv4_route_rules/0/scope",
         "l" + replacement + "nk"},
        {"get_status", "{}", "name", "Malm" + replacement},
        {"get_status", "{}", "domain", "h" + replacement + "st.example"},
    };
    Sandbox sandbox;
    sandbox.write("/etc/config/wireguard", package);
    for (const AnsweredText &c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.member);
        const Json answer = sandbox.call(c.method, c.params);
        json_t *text = member_at(answer.get(), c.member);
        ASSERT_TRUE(json_is_string(text)) << dump_json(answer.get());
        EXPECT_EQ(std::string(json_string_value(text), json_string_length(text)), c.expected);
    }
}
