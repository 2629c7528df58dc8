// The road of a request through the host, from a new peer to a running
// tunnel and back: each call with the answer it must give.
#include <string>

#include <gtest/gtest.h>

#include "support/sandbox.h"
#include "tunnel_support.h"

using namespace testing_support;
using namespace tunnel_test;

namespace {

// The search goes on behind the text just put in, so a replacement that itself holds the pattern
// is not replaced again. The pattern must not be empty, since an empty one is found everywhere and
// the text would keep growing.
std::string replace_all(std::string text, const std::string &from, const std::string &to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Reads an id that may come as a JSON string or as an integer. A missing member reads as 0,
// because jansson answers 0 for a value that is not an integer, and the checks for an id above 0
// then catch it.
int number_of(json_t *value)
{
    if (json_is_string(value))
        return std::stoi(json_string_value(value));
    return static_cast<int>(json_integer_value(value));
}

} // namespace

// The steps share one sandbox and build on each other: what start writes is what get_status,
// remove_config and stop find afterwards, so the order of the rows is part of the test.
TEST(Road, FromANewPeerToARunningTunnelAndBack)
{
    Sandbox sandbox;
    sandbox.call("add_group", R"j({"group_name":"Home"})j");
    // Stays -1 when no listed group is called Home, so the assertion below stops the test before a
    // peer is added to nothing.
    int group = -1;
    size_t index;
    json_t *entry;
    // Has to outlive the loop: jansson hands out entry as a borrowed reference into this answer.
    Json groups = sandbox.call("get_group_list");
    json_array_foreach(json_object_get(groups.get(), "groups"), index, entry) {
        if (std::string(json_string_value(json_object_get(entry, "group_name"))) == "Home")
            group = number_of(json_object_get(entry, "group_id"));
    }
    ASSERT_GT(group, 0);
    // No dns, address_v6 or keepalive is given, so the later get_config_list row also shows what
    // is answered for them: empty texts and 25.
    Json added = sandbox.call(
        "add_config",
        R"j({"group_id":)j" + std::to_string(group) +
            R"j(,"name":"Home 1","address_v4":"10.0.0.2/32","private_key":"cHJpdmF0ZQ==",)j"
            R"j("end_point":"198.51.100.1:51820","allowed_ips":"0.0.0.0/0","public_key":"cHVibGlj",)j"
            R"j("presharedkey_enable":false})j");
    const int peer = number_of(json_object_get(added.get(), "peer_id"));
    ASSERT_GT(peer, 0);

    // Closes the object, so it goes last in an answer, while the handshake part ends in a comma
    // and goes before it. Answers are compared as text, which makes the order of members count.
    const std::string configured =
        R"j("group_id":$G,"peer_id":$P,"name":"Home 1","domain":"198.51.100.1","port":51820})j";
    // No WireGuard device here: wg never tells of a handshake.
    const std::string no_handshake = R"j("latest_handshake":-1,"endpoint":"","connected":false,)j";
    // $G and $P stand for the ids found above. A row without a bus answer leaves the earlier one
    // in place: after stop the bus still says up, and the status must be 0 all the same.
    struct Step {
        const char *method;
        std::string params;
        std::string answer;
        const char *bus_answer = nullptr;  // what the bus says from this step on
    } road[] = {
        {"start", R"j({"group_id":$G,"peer_id":$P})j", "{}"},
        // Enabled, but the platform has not brought the interface up yet.
        {"get_status", "{}",
         R"j({"proxy":false,"status":2,"log":"","ipv4":"","ipv6":"","rx_bytes":0,"tx_bytes":0,)j" +
             no_handshake + configured},
        {"get_status", "{}", R"j({"proxy":false,"status":1,"log":"","ipv4":"10.0.0.2/32",)j" +
                                 no_handshake + configured,
         R"j({"up":true,"l3_device":"wgc-none0","proto":"wgclient"})j"},
        {"get_config_list", R"j({"group_id":$G})j",
         R"j({"auth_type":0,"peers":[{"peer_id":$P,"name":"Home 1","address_v4":"10.0.0.2/32",)j"
         R"j("private_key":"cHJpdmF0ZQ==","dns":"","end_point":"198.51.100.1:51820",)j"
         R"j("public_key":"cHVibGlj","allowed_ips":"0.0.0.0/0","persistent_keepalive":25,)j"
         R"j("address_v6":"","preshared_key":"","presharedkey_enable":false}]})j"},
        {"remove_config", R"j({"group_id":$G,"peer_id":$P})j",
         R"j({"err_msg":"The peer in use by the running tunnel cannot be removed","err_code":20001017})j"},
        {"stop", "{}", "{}"},
        {"get_status", "{}",
         R"j({"proxy":false,"status":0,"log":"","ipv4":"","ipv6":"","rx_bytes":0,"tx_bytes":0,)j" +
             no_handshake + configured},
        {"remove_config", R"j({"group_id":$G,"peer_id":$P})j", "{}"},
        {"get_config_list", R"j({"group_id":$G})j", R"j({"auth_type":0,"peers":[]})j"},
        {"get_status", "{}",
         R"j({"proxy":false,"status":0,"log":"","ipv4":"","ipv6":"","rx_bytes":0,"tx_bytes":0,)j" +
             no_handshake + R"j("group_id":0,"peer_id":0,"name":"","domain":"","port":0})j"},
    };
    for (const Step &step : road) {
        // With group 1 and peer 2, {"group_id":$G,"peer_id":$P} becomes
        // {"group_id":1,"peer_id":2}.
        const auto fill = [&](const std::string &text) {
            return replace_all(replace_all(text, "$G", std::to_string(group)), "$P",
                               std::to_string(peer));
        };
        SCOPED_TRACE(std::string(step.method) + " " + fill(step.params));
        if (step.bus_answer)
            sandbox.write("/fake/ubus/network.interface.wgclient.status", step.bus_answer);
        EXPECT_EQ(dump_json(sandbox.call(step.method, fill(step.params)).get()), fill(step.answer));
        if (std::string(step.method) == "start" || std::string(step.method) == "stop") {
            // Each of the commands it started has run before the next call.
            EXPECT_TRUE(sandbox.wait_for_log("/usr/bin/clean_client_conntrack"));
            EXPECT_TRUE(sandbox.wait_for_log("/etc/init.d/killswitch reload"));
            EXPECT_TRUE(sandbox.wait_for_log("/etc/init.d/network reload"));
            // Without this, the lines left by start would satisfy the waits after stop at once.
            sandbox.clear_fake_log();
        }
    }
    // The interface section went with its peer; start makes it anew.
    EXPECT_EQ(stored("network.wgclient"), "");
}
