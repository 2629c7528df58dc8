// Peers entered by hand: the options add_config and set_config leave,
// their errors, and the preshared key rules.
#include <string>

#include <gtest/gtest.h>

#include "support/package_view.h"
#include "support/sandbox.h"
#include "wg_client.h"

using namespace testing_support;

namespace {

// Members without the outer braces, so that cases can splice them into larger objects. The
// group_id member stays first because other tests cut it off by its length. presharedkey_enable is
// left out, as each case picks its own.
const std::string required =
    R"j("group_id":3,"name":" Home 1 ","address_v4":"10.0.0.2/32","private_key":"priv=",)j"
    R"j("end_point":"198.51.100.1:51820","allowed_ips":"0.0.0.0/0,::/0","public_key":"pub=")j";

// The required params with some keys added or replaced.
std::string with(const std::string &extra)
{
    // The update overwrites keys that are already there, so an extra of "name":7 replaces the
    // valid name instead of sitting beside it as a duplicate.
    Json params = parse_json("{" + required + "}");
    Json more = parse_json("{" + extra + "}");
    json_object_update(params.get(), more.get());
    return dump_json(params.get());
}

// Turns the answer's peer_id into a section path, such as "wireguard.peer_12" for "12". The check
// is not fatal: an answer without a peer_id marks the test failed and yields an empty path.
std::string peer_of(const Json &answer)
{
    json_t *peer = json_object_get(answer.get(), "peer_id");
    EXPECT_TRUE(json_is_string(peer)) << dump_json(answer.get());
    return peer ? "wireguard.peer_" + std::string(json_string_value(peer)) : "";
}

// What add_config stores for the required params alone. The keepalive of 25, local_access and masq
// are defaults the params don't send, and the name keeps its outer spaces. presharedkey_enable is
// absent because one case expects it not to be stored at all.
Options base_options()
{
    return {{"group_id", "3"},        {"name", " Home 1 "},     {"persistent_keepalive", "25"},
            {"address_v4", "10.0.0.2/32"}, {"private_key", "priv="}, {"public_key", "pub="},
            {"end_point", "198.51.100.1:51820"}, {"allowed_ips", "0.0.0.0/0,::/0"},
            {"local_access", "0"},   {"masq", "1"}};
}

} // namespace

TEST(AddConfig, StoresExactlyTheGivenOptions)
{
    // The changes are laid over base_options. A false presharedkey_enable has three outcomes here:
    // alone it stores "0", with an empty key it stores neither option, and with a given key it
    // stores "1" and that key. An empty listen_port stores nothing, and an ipv6_enable that is no
    // boolean stores "0".
    struct Case {
        std::string extra;
        Options changes;
    } cases[] = {
        {R"j("presharedkey_enable":false)j", {{"presharedkey_enable", "0"}}},
        {R"j("presharedkey_enable":false,"persistent_keepalive":0,"mtu":1380,"listen_port":65534,)j"
         R"j("dns":"1.1.1.1","address_v6":"","ipv6_enable":true)j",
         // An empty address_v6 reads back empty: UCI keeps no empty option.
         {{"presharedkey_enable", "0"}, {"persistent_keepalive", "0"}, {"mtu", "1380"},
          {"listen_port", "65534"}, {"dns", "1.1.1.1"}, {"ipv6_enable", "1"}}},
        {R"j("presharedkey_enable":false,"listen_port":"","ipv6_enable":"yes")j",
         {{"presharedkey_enable", "0"}, {"ipv6_enable", "0"}}},
        {R"j("presharedkey_enable":true,"preshared_key":"given=")j",
         {{"presharedkey_enable", "1"}, {"preshared_key", "given="}}},
        {R"j("presharedkey_enable":true,"preshared_key":"")j", {{"presharedkey_enable", "1"}}},
        {R"j("presharedkey_enable":false,"preshared_key":"")j", {}},
        {R"j("presharedkey_enable":false,"preshared_key":"given=")j",
         {{"presharedkey_enable", "1"}, {"preshared_key", "given="}}},
    };
    for (const Case &c : cases) {
        Sandbox sandbox;
        Json answer = sandbox.call("add_config", with(c.extra));
        // Fatal, since a refused call leaves no peer to compare.
        ASSERT_EQ(err_code(answer), 0) << c.extra;
        Options expected = base_options();
        for (const auto &[key, value] : c.changes)
            expected[key] = value;
        // The whole map is compared, so an option too many fails as surely as one missing or
        // wrong.
        EXPECT_EQ(section_options(sandbox, peer_of(answer)), expected) << c.extra;
        EXPECT_TRUE(package_parses(sandbox));
    }
}

TEST(AddConfig, GeneratesAPresharedKeyWhenAsked)
{
    Sandbox sandbox;
    Json answer = sandbox.call("add_config", with(R"j("presharedkey_enable":true)j"));
    Options options = section_options(sandbox, peer_of(answer));
    EXPECT_EQ(options["presharedkey_enable"], "1");
    // A WireGuard key is 32 bytes. Base64 turns them into 11 groups of four characters, 44 in all,
    // and the last group ends in one '=' because it carries two bytes.
    EXPECT_EQ(options["preshared_key"].size(), 44u);
    EXPECT_EQ(options["preshared_key"].back(), '=');
}

TEST(AddConfig, GeneratesAKeyEvenWithoutTheTool)
{
    Sandbox sandbox;
    // A wg that prints nothing: the key comes from the random source.
    sandbox.write("/bin/wg", "#!/bin/sh\nexit 1\n", 0755);
    // The sandbox's directory goes first, so a lookup of wg by name finds the stub, while other
    // tools still resolve through the old PATH.
    std::string path = sandbox.path("/bin") + ":" + std::string(getenv("PATH"));
    setenv("PATH", path.c_str(), 1);
    Json answer = sandbox.call_here(add_config, with(R"j("presharedkey_enable":true)j"));
    std::string key = section_options(sandbox, peer_of(answer))["preshared_key"];
    EXPECT_EQ(key.size(), 44u);
}

TEST(AddConfig, Errors)
{
    // A required key that is missing and a name of the wrong type give the same error, 20001011. A
    // listen_port sent as a string gives 20001012 instead, like one out of range. The port bounds
    // pair with the accepted 65534 above: 65535 is already refused here, though set_config takes
    // it without an error.
    struct Case {
        std::string params;
        long long error;
    } cases[] = {
        {R"j({"name":"x"})j", 20001011},
        {"{" + required + "}", 20001011},  // presharedkey_enable missing
        {R"j({"group_id":3,"name":"x","address_v4":"a","private_key":"b","end_point":"c",)j"
         R"j("allowed_ips":"d","presharedkey_enable":false})j", 20001011},  // public_key
        {with(R"j("presharedkey_enable":false,"dns":"1.1.1.1; reboot")j"), 20001013},
        {with(R"j("presharedkey_enable":false,"name":"   ")j"), 20001012},
        {with(R"j("presharedkey_enable":false,"name":")j" + std::string(65, 'n') + R"j(")j"),
         20001012},
        {with(R"j("presharedkey_enable":false,"listen_port":0)j"), 20001012},
        {with(R"j("presharedkey_enable":false,"listen_port":65535)j"), 20001012},
        {with(R"j("presharedkey_enable":false,"listen_port":"51820")j"), 20001012},
        {with(R"j("presharedkey_enable":false,"name":7)j"), 20001011},
    };
    for (const Case &c : cases) {
        Sandbox sandbox;
        // The file's text is kept to show that a refused call leaves it unchanged to the byte.
        std::string before = sandbox.read("/etc/config/wireguard");
        EXPECT_EQ(err_code(sandbox.call("add_config", c.params)), c.error) << c.params;
        EXPECT_EQ(sandbox.read("/etc/config/wireguard"), before) << c.params;
    }
    // With the package file gone the call has its own error, and must not create the file as a
    // side effect.
    Sandbox sandbox;
    sandbox.remove("/etc/config/wireguard");
    EXPECT_EQ(err_code(sandbox.call("add_config", with(R"j("presharedkey_enable":false)j"))),
              20001014);
    EXPECT_FALSE(sandbox.exists("/etc/config/wireguard"));
}

TEST(SetConfig, WritesDefaultsAndKeepsTheRest)
{
    Sandbox sandbox;
    Json added = sandbox.call("add_config", "{" + required +
                                                R"j(,"presharedkey_enable":true,"dns":"9.9.9.9","mtu":1300})j");
    std::string peer = peer_of(added);
    // The text after the underscore, "12" for "wireguard.peer_12". It goes into the params
    // unquoted, as a JSON number, although add_config answered with a string.
    std::string number = peer.substr(peer.find('_') + 1);
    Options before = section_options(sandbox, peer);
    Json answer = sandbox.call(
        "set_config", R"j({"group_id":99,"peer_id":)j" + number +
                          R"j(,"name":"renamed","address_v4":"10.0.0.9/32","private_key":"p2=",)j"
                          R"j("end_point":"203.0.113.5:1","allowed_ips":"10.0.0.0/8","public_key":"k2=",)j"
                          R"j("presharedkey_enable":false,"persistent_keepalive":0,"listen_port":65535})j");
    EXPECT_EQ(dump_json(answer.get()), "{}");
    Options after = section_options(sandbox, peer);
    EXPECT_EQ(after["group_id"], "3");  // a peer never changes its group
    EXPECT_EQ(after["name"], "renamed");
    // The 0 that was sent becomes 25 here, while add_config stores a 0 as given.
    EXPECT_EQ(after["persistent_keepalive"], "25");
    // The call sends no mtu, and that resets the stored 1300 to the default. An omitted dns, in
    // contrast, keeps its stored value.
    EXPECT_EQ(after["mtu"], "1420");
    // The 65535 that was sent leaves no port. A missing option and an empty one count as the same.
    EXPECT_EQ(after.count("listen_port") ? after["listen_port"] : "", "");
    EXPECT_EQ(after["dns"], "9.9.9.9");
    EXPECT_EQ(after["presharedkey_enable"], "0");
    // Switching the preshared key off leaves the key itself stored.
    EXPECT_EQ(after["preshared_key"], before["preshared_key"]);
    EXPECT_EQ(after["local_access"], "0");
    EXPECT_EQ(after["masq"], "1");
}

TEST(SetConfig, PresharedKeyRules)
{
    // Each case edits a peer stored with the key "old=". Enabling without a preshared_key member
    // generates a new key, while an empty string keeps the old one. The stored switch follows the
    // one sent even when a key comes with false, where add_config would store "1".
    struct Case {
        const char *key_params;
        const char *stored_enable;
        bool key_replaced_by_new;
        const char *stored_key;  // null: unchanged
    } cases[] = {
        {R"j("presharedkey_enable":true)j", "1", true, nullptr},
        {R"j("presharedkey_enable":true,"preshared_key":"")j", "1", false, nullptr},
        {R"j("presharedkey_enable":true,"preshared_key":"k=")j", "1", false, "k="},
        {R"j("presharedkey_enable":false)j", "0", false, nullptr},
        {R"j("presharedkey_enable":false,"preshared_key":"")j", "0", false, nullptr},
        {R"j("presharedkey_enable":false,"preshared_key":"k=")j", "0", false, "k="},
    };
    for (const Case &c : cases) {
        Sandbox sandbox;
        std::string peer = peer_of(sandbox.call(
            "add_config", with(R"j("presharedkey_enable":true,"preshared_key":"old=")j")));
        std::string number = peer.substr(peer.find('_') + 1);
        // The 13 characters cut off are the leading "group_id":3, with its comma, since this
        // object already has its own group_id. Changing that first member means changing the
        // number here and in the next test.
        sandbox.call("set_config", R"j({"group_id":3,"peer_id":)j" + number + "," + required.substr(13) +
                                       "," + c.key_params + "}");
        Options options = section_options(sandbox, peer);
        EXPECT_EQ(options["presharedkey_enable"], c.stored_enable) << c.key_params;
        if (c.key_replaced_by_new)
            EXPECT_EQ(options["preshared_key"].size(), 44u) << c.key_params;
        else
            EXPECT_EQ(options["preshared_key"], c.stored_key ? c.stored_key : "old=") << c.key_params;
    }
}

TEST(SetConfig, RefusesAPeerThatDoesNotExist)
{
    Sandbox sandbox;
    std::string before = sandbox.read("/etc/config/wireguard");
    // The sandbox's package has no peer 4242. Editing it must fail and must not add the section.
    Json answer = sandbox.call("set_config", R"j({"group_id":3,"peer_id":4242,)j" + required.substr(13) +
                                                 R"j(,"presharedkey_enable":false})j");
    EXPECT_EQ(err_code(answer), 20001012);
    EXPECT_EQ(sandbox.read("/etc/config/wireguard"), before);
}

// An MTU below 1280 is refused for a peer that uses IPv6 (the platform's
// switch on and the peer's ipv6_enable "1", the call's own or, for
// set_config, the stored one); 0 and a value of another type keep the
// meaning each writer gives them. The ranges every writer refuses are in
// the bad input table's kernel limits. A refused call stores nothing.
TEST(PeerMtus, AnMtuIPv6CannotRunWithIsRefused)
{
    // 4294968716 is 2^32 + 1420, so a value cut to 32 bits would pass for an ordinary MTU; it has
    // to be refused before any narrowing. A 0 is stored as "0" by add_config but becomes 1420 in
    // set_config. The pairs at 1279 and 1280 mark the IPv6 limit, and the other 1279 rows each
    // take away one of its two conditions.
    struct Case {
        const char *method;
        const char *ipv6_switch;
        const char *stored_ipv6_enable;  // of the peer set_config edits
        std::string extra;
        long long error;
        const char *stored_mtu;  // after a call that succeeds; "" for none
    } cases[] = {
        {"add_config", "0", "", R"j("mtu":0)j", 0, "0"},
        {"add_config", "0", "", R"j("mtu":"1400")j", 0, "0"},
        {"add_config", "0", "", R"j("mtu":4294968716)j", 20001012, ""},
        {"add_config", "1", "", R"j("mtu":1279,"ipv6_enable":true)j", 20001012, ""},
        {"add_config", "1", "", R"j("mtu":1280,"ipv6_enable":true)j", 0, "1280"},
        {"add_config", "1", "", R"j("mtu":0,"ipv6_enable":true)j", 0, "0"},
        {"add_config", "1", "", R"j("mtu":1279,"ipv6_enable":false)j", 0, "1279"},
        {"add_config", "1", "", R"j("mtu":1279)j", 0, "1279"},
        {"add_config", "0", "", R"j("mtu":1279,"ipv6_enable":true)j", 0, "1279"},
        {"set_config", "0", "", R"j("mtu":0)j", 0, "1420"},
        {"set_config", "0", "", R"j("mtu":-1420)j", 20001012, ""},
        {"set_config", "1", "1", R"j("mtu":1279)j", 20001012, ""},
        {"set_config", "1", "1", R"j("mtu":1279,"ipv6_enable":false)j", 0, "1279"},
        {"set_config", "1", "0", R"j("mtu":1279,"ipv6_enable":true)j", 20001012, ""},
        {"set_config", "1", "0", R"j("mtu":1279)j", 0, "1279"},
        {"set_config", "0", "1", R"j("mtu":1279)j", 0, "1279"},
    };
    for (const Case &c : cases) {
        const std::string what = std::string(c.method) + " " + c.extra + ", switch " +
                                 c.ipv6_switch + ", stored ipv6_enable " + c.stored_ipv6_enable;
        Sandbox sandbox;
        sandbox.write("/etc/config/qxipv6",
                      std::string("config globals 'globals'\n\toption enabled '") + c.ipv6_switch + "'\n");
        // peer_8 is written for the add_config cases too, where it is merely a neighbour. The
        // leading line end keeps its header off the package's last line.
        sandbox.write("/etc/config/wireguard",
                      sandbox.read("/etc/config/wireguard") +
                          "\nconfig peers 'peer_8'\n\toption group_id '3'\n\toption name 'Old'\n"
                          "\toption ipv6_enable '" + c.stored_ipv6_enable + "'\n");
        const std::string before = sandbox.read("/etc/config/wireguard");
        const bool adding = std::string(c.method) == "add_config";
        // Only set_config names a peer. The extra goes between two commas, so it must hold at
        // least one member.
        const std::string params = with((adding ? "" : R"j("peer_id":8,)j") + c.extra +
                                        R"j(,"presharedkey_enable":false)j");
        Json answer = sandbox.call(c.method, params);
        EXPECT_EQ(err_code(answer), c.error) << what;
        if (c.error != 0) {
            EXPECT_EQ(sandbox.read("/etc/config/wireguard"), before) << what;
            // A refused call has no stored MTU to compare, and its answer would fail the peer_id
            // check in peer_of.
            continue;
        }
        // add_config names its new section in the answer; set_config edits the peer written above.
        Options stored = section_options(sandbox, adding ? peer_of(answer) : "wireguard.peer_8");
        EXPECT_EQ(stored.count("mtu") ? stored["mtu"] : "", c.stored_mtu) << what;
    }
}
