// Groups through the host: provider and app groups, user groups made,
// renamed and removed, and the package file left readable after each.
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/package_view.h"
#include "support/sandbox.h"

using namespace testing_support;

namespace {

// The result is borrowed from the answer and is valid only while the answer lives, so callers keep
// the Json object in a variable. An answer without a groups array gives nullptr, since jansson
// treats a null array as having size 0.
json_t *find_group(json_t *answer, const std::string &name)
{
    size_t index;
    json_t *group;
    json_array_foreach(json_object_get(answer, "groups"), index, group) {
        if (name == json_string_value(json_object_get(group, "group_name")))
            return group;
    }
    return nullptr;
}

// Listing is not a pure read: get_group_list may add the provider and app groups to the package
// and empties the upload directory. Tests that compare package text must therefore call it before
// taking their copy. An unknown name records a failure and gives -1.
int group_number(const Sandbox &sandbox, const std::string &name)
{
    Json answer = sandbox.call("get_group_list");
    json_t *group = find_group(answer.get(), name);
    EXPECT_NE(group, nullptr) << name;
    return group ? static_cast<int>(json_integer_value(json_object_get(group, "group_id"))) : -1;
}

// The name goes into the JSON as it is, so it must not contain quotes, backslashes or control
// characters.
std::string add_peer_params(int group, const std::string &name)
{
    return R"j({"group_id":)j" + std::to_string(group) + R"j(,"name":")j" + name +
           R"j(","address_v4":"10.0.0.2/32","private_key":"cHJpdmF0ZQ==","end_point":"198.51.100.1:51820","allowed_ips":"0.0.0.0/0","public_key":"cHVibGlj","presharedkey_enable":false})j";
}

// add_config answers the new peer's number as a JSON string, hence the conversion. If there is no
// peer_id the failure shows the whole answer, and -1 is returned.
int add_peer(const Sandbox &sandbox, int group, const std::string &name)
{
    Json answer = sandbox.call("add_config", add_peer_params(group, name));
    json_t *peer = json_object_get(answer.get(), "peer_id");
    EXPECT_TRUE(json_is_string(peer)) << dump_json(answer.get());
    return peer ? std::stoi(json_string_value(peer)) : -1;
}

} // namespace

// The answer must hold seven groups, of which the table checks five. PIA and Surfshark share the
// same three numbers, so only the name tells them apart.
TEST(GroupList, MakesProviderAndAppGroupsOnce)
{
    Sandbox sandbox;
    Json first = sandbox.call("get_group_list");
    ASSERT_EQ(json_array_size(json_object_get(first.get(), "groups")), 7u);
    struct Kind {
        const char *name;
        int group_type, auth_type, procedure;
    } kinds[] = {{"AzireVPN", 1, 1, 1}, {"Mullvad", 1, 2, 2}, {"PIA", 1, 1, 3},
                 {"Surfshark", 1, 1, 3}, {"FromApp", 3, 0, 0}};
    for (const Kind &kind : kinds) {
        json_t *group = find_group(first.get(), kind.name);
        ASSERT_NE(group, nullptr) << kind.name;
        EXPECT_EQ(json_integer_value(json_object_get(group, "group_type")), kind.group_type);
        EXPECT_EQ(json_integer_value(json_object_get(group, "auth_type")), kind.auth_type);
        EXPECT_EQ(json_integer_value(json_object_get(group, "procedure")), kind.procedure);
        EXPECT_EQ(json_integer_value(json_object_get(group, "peer_count")), 0);
        // Members follow the answer's fixed order and presence rules.
        EXPECT_EQ(json_object_get(group, "username") != nullptr, kind.auth_type != 0);
        // A password member appears only with auth_type 1. Mullvad, with 2, has a username but no
        // password, and FromApp, with 0, has neither.
        EXPECT_EQ(json_object_get(group, "password") != nullptr, kind.auth_type == 1);
    }
    // The providers sections now name their groups.
    int azire = group_number(sandbox, "AzireVPN");
    EXPECT_EQ(section_options(sandbox, "wireguard.AzireVPN")["group_id"], std::to_string(azire));

    // Taken once the groups exist, so the next listing must find them and leave the file
    // identical, instead of adding a second set.
    std::string package = sandbox.read("/etc/config/wireguard");
    Json second = sandbox.call("get_group_list");
    EXPECT_EQ(json_array_size(json_object_get(second.get(), "groups")), 7u);
    EXPECT_EQ(sandbox.read("/etc/config/wireguard"), package);
}

TEST(GroupList, EmptiesTheUploadDirectoryWithoutFollowingLinks)
{
    Sandbox sandbox;
    sandbox.write("/tmp/wg_upload/old.conf", "x");
    sandbox.call("get_group_list");
    EXPECT_FALSE(sandbox.exists("/tmp/wg_upload/old.conf"));
    // lstat looks at the path itself. With stat, a link to a directory would pass for a directory
    // in the second half of the test.
    struct stat info {};
    ASSERT_EQ(lstat(sandbox.path("/tmp/wg_upload").c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // A link planted at the upload path is removed itself; its target and
    // the files there stay.
    sandbox.remove("/tmp/wg_upload");
    sandbox.write("/keep/important", "data");
    ASSERT_EQ(symlink(sandbox.path("/keep").c_str(), sandbox.path("/tmp/wg_upload").c_str()), 0);
    sandbox.call("get_group_list");
    EXPECT_EQ(sandbox.read("/keep/important"), "data");
    // A directory here, and not a link, shows that the planted link was replaced by a real upload
    // directory.
    ASSERT_EQ(lstat(sandbox.path("/tmp/wg_upload").c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
}

// With no sections at all in the package, listing creates none of the provider or app groups, not
// even FromApp.
TEST(GroupList, EmptyPackageAnswersNoGroups)
{
    Sandbox sandbox;
    sandbox.write("/etc/config/wireguard", "");
    Json answer = sandbox.call("get_group_list");
    EXPECT_EQ(dump_json(answer.get()), R"j({"groups":[]})j");
}

// Peer 2 has '007', which equals 7 as a number but not as text, so group 7 counts only peer 1. The
// section named odd has no number in its name; it answers group_id 0 and counts only peer 3, which
// has no group_id option.
TEST(GroupList, PeerCountComparesGroupNumberText)
{
    Sandbox sandbox;
    sandbox.write("/etc/config/wireguard",
                  "config groups 'group_7'\n\toption group_name 'seven'\n\toption group_type '2'\n"
                  "config groups 'odd'\n\toption group_name 'no number'\n"
                  "config peers 'peer_1'\n\toption group_id '7'\n"
                  "config peers 'peer_2'\n\toption group_id '007'\n"
                  "config peers 'peer_3'\n");
    Json answer = sandbox.call("get_group_list");
    json_t *seven = find_group(answer.get(), "seven");
    json_t *odd = find_group(answer.get(), "no number");
    ASSERT_TRUE(seven && odd);
    EXPECT_EQ(json_integer_value(json_object_get(seven, "peer_count")), 1);
    EXPECT_EQ(json_integer_value(json_object_get(odd, "group_id")), 0);
    // A group without a number counts the peers without a group.
    EXPECT_EQ(json_integer_value(json_object_get(odd, "peer_count")), 1);
}

// The limit is 64 bytes: 60 letters and four quotes pass, 65 letters are refused. An empty name is
// accepted, while a newline or a tab is refused with the same code as a name that is too long.
TEST(AddGroup, NamesReadBackWhole)
{
    struct Case {
        std::string name;
        long long error;
    } cases[] = {
        {"Home (NL)", 0},
        {"Bob's VPN", 0},
        {"", 0},
        {"Malmö ''' \"x\" \\ # ; not a comment", 0},
        // 64 bytes with quotes: a fixed 64-byte line would have cut it.
        {std::string(60, 'q') + "''''", 0},
        {std::string(65, 'a'), 20001012},
        {"line\nbreak", 20001012},
        {"tab\there", 20001012},
    };
    for (const Case &c : cases) {
        Sandbox sandbox;
        // Building the parameters with jansson escapes quotes, backslashes and control characters,
        // so the names reach the method unchanged. json_object_set_new takes over the reference to
        // the new string.
        Json params(json_object());
        json_object_set_new(params.get(), "group_name", json_string(c.name.c_str()));
        std::string before = sandbox.read("/etc/config/wireguard");
        Json answer = sandbox.call("add_group", dump_json(params.get()));
        EXPECT_EQ(err_code(answer), c.error) << c.name;
        // Checked for refused names too, before the cases part: the package must stay readable
        // whatever the name was.
        ASSERT_TRUE(package_parses(sandbox)) << c.name;
        auto groups = sections_of_type(sandbox, "wireguard", "groups");
        if (c.error) {
            EXPECT_EQ(sandbox.read("/etc/config/wireguard"), before);
            continue;
        }
        EXPECT_EQ(dump_json(answer.get()), "{}");
        // Exactly one group also shows that add_group does not bring in the provider groups, as
        // get_group_list does.
        ASSERT_EQ(groups.size(), 1u) << c.name;
        Options options = section_options(sandbox, groups[0]);
        EXPECT_EQ(options["group_name"], c.name);
        EXPECT_EQ(options["group_type"], "2");
        EXPECT_EQ(options["auth_type"], "0");
        // The new block ends with an empty line.
        std::string file = sandbox.read("/etc/config/wireguard");
        EXPECT_EQ(file.substr(file.size() - 2), "\n\n");
    }
}

// Text appended directly would land on the same line as the last option. The old value must still
// read as 1 and the new section must be found, so a line break has to come between them.
TEST(AddGroup, AppendsAfterAFileWithoutFinalNewline)
{
    Sandbox sandbox;
    sandbox.write("/etc/config/wireguard", "config global 'global'\n\toption global_proxy '1'");
    Json answer = sandbox.call("add_group", R"j({"group_name":"after"})j");
    EXPECT_EQ(err_code(answer), 0);
    ASSERT_TRUE(package_parses(sandbox));
    EXPECT_EQ(section_options(sandbox, "wireguard.global")["global_proxy"], "1");
    EXPECT_EQ(sections_of_type(sandbox, "wireguard", "groups").size(), 1u);
}

// First a link and then a FIFO stand at the batch path. Writing through the link would change the
// victim file, and opening a FIFO for writing normally blocks until a reader comes, so the second
// call would hang.
TEST(AddGroup, PlantedBatchFileNeverDecidesWhereTextGoes)
{
    Sandbox sandbox;
    sandbox.write("/victim", "untouched");
    ASSERT_EQ(symlink(sandbox.path("/victim").c_str(), sandbox.path("/tmp/wg.uci.batch").c_str()), 0);
    EXPECT_EQ(err_code(sandbox.call("add_group", R"j({"group_name":"a"})j")), 0);
    EXPECT_EQ(sandbox.read("/victim"), "untouched");

    // mkfifo fails if anything is at the path, even a link, so its success also proves that the
    // first call removed the planted link.
    ASSERT_EQ(mkfifo(sandbox.path("/tmp/wg.uci.batch").c_str(), 0600), 0);
    EXPECT_EQ(err_code(sandbox.call("add_group", R"j({"group_name":"b"})j")), 0);
    EXPECT_EQ(sections_of_type(sandbox, "wireguard", "groups").size(), 2u);
    EXPECT_FALSE(sandbox.exists("/tmp/wg.uci.batch"));
}

// A name that is not a string counts as missing and answers 11, unlike an empty string, which
// AddGroup accepts. Without the package file the answer is 30, and the file must not be created.
TEST(AddGroup, MissingNameAndMissingPackage)
{
    Sandbox sandbox;
    EXPECT_EQ(err_code(sandbox.call("add_group", "{}")), 20001011);
    EXPECT_EQ(err_code(sandbox.call("add_group", R"j({"group_name":5})j")), 20001011);
    sandbox.remove("/etc/config/wireguard");
    EXPECT_EQ(err_code(sandbox.call("add_group", R"j({"group_name":"x"})j")), 20001030);
    EXPECT_FALSE(sandbox.exists("/etc/config/wireguard"));
}

TEST(SetGroup, RenamesAnyGroup)
{
    Sandbox sandbox;
    sandbox.call("add_group", R"j({"group_name":"old"})j");
    int group = group_number(sandbox, "old");
    // The new name contains a closing parenthesis followed by a quote, which would end a raw
    // string without a delimiter; the j in the literal prevents that.
    Json answer = sandbox.call("set_group", R"j({"group_id":)j" + std::to_string(group) +
                                               R"j(,"group_name":"it's new (2)"})j");
    EXPECT_EQ(dump_json(answer.get()), "{}");
    // Finding the group under its new name gives its number, while a rename that did not take
    // effect would give -1.
    EXPECT_GT(group_number(sandbox, "it's new (2)"), 0);

    EXPECT_EQ(err_code(sandbox.call("set_group", R"j({"group_id":1})j")), 20001011);
    EXPECT_EQ(err_code(sandbox.call("set_group", R"j({"group_name":"x"})j")), 20001011);
    // In the raw string the backslash and the n stay two characters; the JSON parser turns them
    // into a real newline, which the name check refuses.
    EXPECT_EQ(err_code(sandbox.call("set_group", R"j({"group_id":)j" + std::to_string(group) +
                                                     R"j(,"group_name":"a\nb"})j")),
              20001012);
    EXPECT_TRUE(package_parses(sandbox));
}

// Provider and app groups answer the same code as a number that does not exist, 12, while a call
// without a number answers 11.
TEST(RemoveGroup, OnlyUserGroups)
{
    Sandbox sandbox;
    int azire = group_number(sandbox, "AzireVPN");
    // Read after the first listing, which makes the provider groups; an earlier copy would differ
    // from the final text even if nothing was removed. The listing that looks up FromApp comes
    // later but adds nothing more.
    std::string before = sandbox.read("/etc/config/wireguard");
    for (int group : {azire, group_number(sandbox, "FromApp"), 99999}) {
        EXPECT_EQ(err_code(sandbox.call("remove_group", R"j({"group_id":)j" + std::to_string(group) + "}")),
                  20001012);
    }
    EXPECT_EQ(err_code(sandbox.call("remove_group", "{}")), 20001011);
    EXPECT_EQ(sandbox.read("/etc/config/wireguard"), before);
}

// Two peers in the group to be removed and one in another show that the removal takes more than
// the first match and stops at the group's own peers.
TEST(RemoveGroup, RemovesPeersAndTheirRules)
{
    Sandbox sandbox;
    sandbox.call("add_group", R"j({"group_name":"gone"})j");
    sandbox.call("add_group", R"j({"group_name":"kept"})j");
    int gone = group_number(sandbox, "gone"), kept = group_number(sandbox, "kept");
    int first = add_peer(sandbox, gone, "a"), second = add_peer(sandbox, gone, "b");
    int other = add_peer(sandbox, kept, "c");
    std::string rules;
    // Gives each peer one rule with the peer's number in its name, so the surviving rule can be
    // checked by name. The text is appended after the peers were added, so their sections are
    // kept.
    for (int peer : {first, second, other})
        rules += "config route_rules 'rule_" + std::to_string(peer) + "'\n\toption peer_id '" +
                 std::to_string(peer) + "'\n\n";
    sandbox.write("/etc/config/wireguard", sandbox.read("/etc/config/wireguard") + rules);

    Json answer = sandbox.call("remove_group", R"j({"group_id":)j" + std::to_string(gone) + "}");
    EXPECT_EQ(dump_json(answer.get()), "{}");
    auto peers = sections_of_type(sandbox, "wireguard", "peers");
    ASSERT_EQ(peers.size(), 1u);
    EXPECT_EQ(peers[0], "wireguard.peer_" + std::to_string(other));
    auto remaining_rules = sections_of_type(sandbox, "wireguard", "route_rules");
    ASSERT_EQ(remaining_rules.size(), 1u);
    EXPECT_EQ(remaining_rules[0], "wireguard.rule_" + std::to_string(other));
    // An empty type means that the section no longer exists, so the group itself went along with
    // its peers and rules.
    EXPECT_EQ(section_type(sandbox, "wireguard.group_" + std::to_string(gone)), "");
}

TEST(RemoveGroup, GuardOfTheRunningTunnel)
{
    // Only disabled '0' counts as running and blocks the removal with 17. A missing option is
    // treated like '1', so the line is given as whole text and can be left out.
    struct Case {
        const char *disabled_line;
        long long error;
    } cases[] = {
        {"\toption disabled '0'\n", 20001017},
        {"\toption disabled '1'\n", 0},
        {"", 0},
    };
    for (const Case &c : cases) {
        Sandbox sandbox;
        sandbox.call("add_group", R"j({"group_name":"used"})j");
        int group = group_number(sandbox, "used");
        int peer = add_peer(sandbox, group, "p");
        std::string network = sandbox.read("/etc/config/network") +
                              "config interface 'wgclient'\n\toption proto 'wgclient'\n"
                              "\toption config 'peer_" + std::to_string(peer) + "'\n" +
                              c.disabled_line + "\n";
        sandbox.write("/etc/config/network", network);
        std::string package = sandbox.read("/etc/config/wireguard");

        Json answer = sandbox.call("remove_group", R"j({"group_id":)j" + std::to_string(group) + "}");
        EXPECT_EQ(err_code(answer), c.error) << c.disabled_line;
        // A refusal must leave both packages exactly as they were: no peer may be gone and the
        // interface must keep pointing at its peer.
        if (c.error) {
            EXPECT_EQ(sandbox.read("/etc/config/network"), network);
            EXPECT_EQ(sandbox.read("/etc/config/wireguard"), package);
        } else {
            // On success the stopped tunnel's interface goes together with the group, since the
            // peer it names is removed. The lan check shows that the rest of the network package
            // was kept.
            EXPECT_EQ(section_type(sandbox, "network.wgclient"), "");
            EXPECT_EQ(section_type(sandbox, "wireguard.group_" + std::to_string(group)), "");
            EXPECT_EQ(section_options(sandbox, "network.lan")["proto"], "static");
        }
    }
}
