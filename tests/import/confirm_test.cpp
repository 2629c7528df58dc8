// confirm_config through rpc-host: the peer sections an import appends,
// their numbers, and what happens when the batch cannot be written.
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "import/archive_builder.h"
#include "import/conf_parser.h"
#include "import/import_support.h"
#include "support/sandbox.h"
#include "support/stored.h"

using namespace import_testing;
using testing_support::dump_json;
using testing_support::Sandbox;
using testing_support::stored;

namespace {

// A path inside the sandbox, not on the machine that runs the tests.
constexpr const char *package = "/etc/config/wireguard";

class ConfirmConfig : public ::testing::Test {
protected:
    ConfirmConfig() { sandbox.call("get_group_list"); }

    // Uploads the fixtures as one zip and checks it; the sorting answer.
    std::string check_zip(const std::vector<StagedFile> &files) const
    {
        // The members are stored relative to the staged folder. A test can hand in names without
        // an ending, such as "server", which would be refused as an upload of its own but are
        // accepted inside an archive.
        run(sandbox, "cd '" + stage(sandbox, "zip", files) + "' && zip -q -r ../upload.zip .");
        upload(sandbox, sandbox.path("/work/upload.zip"), "upload.zip");
        return dump_json(
            sandbox.call("check_config", R"({"group_id":1,"filename":"upload.zip"})").get());
    }
    // The group given here is the one the peers are stored under. The checks in this file send
    // group 1, whatever group the import then uses.
    std::string confirm(int group) const
    {
        return dump_json(
            sandbox.call("confirm_config", R"({"group_id":)" + std::to_string(group) + "}").get());
    }
    // Asks the host for its list of methods. The newlines on both sides make the search match a
    // whole line, so "start" is not found inside a longer name, and the one put in front lets the
    // first line match too.
    bool exports(const std::string &method) const
    {
        return ("\n" + sandbox.host({"list", "wg_client"}).out).find("\n" + method + "\n") !=
               std::string::npos;
    }

    Sandbox sandbox;
};

} // namespace

// Every option of the imported section, in the order the package keeps.
TEST_F(ConfirmConfig, SectionsCarryTheFilesValues)
{
    // Four files that differ in what they leave out: a full one, one without IPv6 or a preshared
    // key, one without a known ending, and one without IPv4. They are numbered in name order, not
    // in the order given here.
    check_zip({{"home.conf", fixture("import/home.conf")},
               {"proton-nl-free-241.conf", fixture("import/proton-nl-free-241.conf")},
               {"v6.txt", fixture("import/ipv6-only.conf")},
               {"server", fixture("import/azirevpn-se-sto.conf")}});
    EXPECT_EQ(confirm(7), "{}");
    const std::string appended = sandbox.read(package);
    // Name order: home.conf, proton-nl-free-241.conf, server, v6.txt.
    EXPECT_EQ(section_text(appended, "peer_2001"),
              "config peers 'peer_2001'\n"
              "\toption group_id '7'\n"
              "\toption name 'home'\n"
              "\toption address_v4 '10.7.0.2/32'\n"
              "\toption address_v6 'fd00:7::2/128'\n"
              "\toption ipv6_enable '1'\n"
              "\toption end_point 'vpn.example.org:51820'\n"
              "\toption listen_port '51821'\n"
              "\toption private_key 'MJwQDJPTSDQp2r3wzSJq1jy+Wdwv2ctLv3aI0VYJuEM='\n"
              "\toption public_key 'jyoKmgsbm7kiwftElXfgViS9jcWEgsY/n6Su63o4ZHY='\n"
              "\toption presharedkey_enable '1'\n"
              "\toption preshared_key 'R5FCJvzdqCKDYqPsh7u86F2VoXVTU7MXPCDE6U0mV2M='\n"
              "\toption allowed_ips '10.7.0.0/24,192.168.7.0/24'\n"
              "\toption persistent_keepalive '15'\n"
              "\toption mtu '1380'\n"
              "\toption local_access '0'\n"
              "\toption masq '1'\n\n");
    // No keepalive gives 25, no preshared key gives the switch off.
    EXPECT_EQ(section_text(appended, "peer_2002"),
              "config peers 'peer_2002'\n"
              "\toption group_id '7'\n"
              "\toption name 'proton-nl-free-241'\n"
              "\toption address_v4 '10.2.0.2/32'\n"
              "\toption address_v6 ''\n"
              "\toption end_point '169.150.196.95:51820'\n"
              "\toption private_key 'IGouxaLsgZuE5D5O9qdNGbmkKZEQ1JBMgBxhYm0eA2c='\n"
              "\toption public_key '8Bkn6+kp4mx1+UX1SuTftZPK4/SbeBFpO5lL6wGBKls='\n"
              "\toption presharedkey_enable '0'\n"
              "\toption allowed_ips '0.0.0.0/0'\n"
              "\toption dns '10.2.0.1'\n"
              "\toption persistent_keepalive '25'\n"
              "\toption local_access '0'\n"
              "\toption masq '1'\n\n");
    // A name with neither ".conf" nor ".txt" gives no name option; bare
    // addresses and a DNS list of three as AzireVPN writes them.
    const std::string server = section_text(appended, "peer_2003");
    // The search stays inside this peer's section, so the name lines of its neighbours do not
    // count.
    EXPECT_EQ(server.find("option name"), std::string::npos);
    EXPECT_NE(server.find("\toption address_v4 '10.0.3.17'\n"
                          "\toption address_v6 '2a0e:1c80:1337:1:10:0:3:17'\n"),
              std::string::npos);
    EXPECT_NE(server.find("\toption dns '91.231.153.2, 192.211.0.2, 2a0e:1c80::1'\n"),
              std::string::npos);
    // An IPv6-only file leaves the IPv4 address empty.
    const std::string v6 = section_text(appended, "peer_2004");
    // The empty address_v4 line is still written, and stands in its usual place between the name
    // and the IPv6 address.
    EXPECT_NE(v6.find("\toption name 'v6'\n\toption address_v4 ''\n"
                      "\toption address_v6 'fd42:42:42::2/128'\n\toption ipv6_enable '1'\n"),
              std::string::npos);
    // The import ends the sequence.
    EXPECT_FALSE(sandbox.exists("/tmp/wg_passed"));
    // The unpassed folder goes too, although this import had no refused file to put there.
    EXPECT_FALSE(sandbox.exists("/tmp/wg_unpassed"));
    EXPECT_FALSE(sandbox.exists("/tmp/wg.uci.batch"));
}

TEST_F(ConfirmConfig, NumbersCountUpFromThePeersPresentSkippingTakenOnes)
{
    // An empty package starts its imports at 2001. Here two sections lie below that and 2004 is
    // taken, out of numeric order, so the new peers must come out as 2005 and 2006.
    sandbox.write(package, sandbox.read(package) +
                               "\nconfig peers 'peer_12'\n\toption group_id '3'\n"
                               "\nconfig peers 'peer_2004'\n\toption group_id '3'\n"
                               "\nconfig peers 'peer_40'\n\toption group_id '3'\n");
    check_zip({{"a.conf", fixture("import/home.conf")}, {"b.conf", fixture("import/se-got-wg-001.conf")}});
    confirm(3);
    EXPECT_EQ(stored("wireguard.peer_2005.name"), "a");
    EXPECT_EQ(stored("wireguard.peer_2006.name"), "b");
    // The section that was there before has no name option. An empty result shows that the import
    // did not write its values into it.
    EXPECT_EQ(stored("wireguard.peer_2004.name"), "");
}

TEST_F(ConfirmConfig, NamesWithQuotesReadBackWhole)
{
    upload(sandbox, fixture_path("import/home.conf"), "Bob's home (1).conf");
    sandbox.call("check_config", R"({"group_id":1,"filename":"Bob's home (1).conf"})");
    confirm(5);
    // UCI text puts values between single quotes, so the apostrophe has to be escaped on the way
    // in. Reading the value back shows that it did not end the name early.
    EXPECT_EQ(stored("wireguard.peer_2001.name"), "Bob's home (1)");
    // Comes from confirm_config; the check above was sent with group 1.
    EXPECT_EQ(stored("wireguard.peer_2001.group_id"), "5");
}

// The passed folder may hold files the check never saw: only those that
// still parse whole, with a name and values the UCI text can carry, become
// peers, and none of the others takes a number.
TEST_F(ConfirmConfig, OnlyFilesThatStillParseWholeAreImported)
{
    std::string carriage = fixture("import/proton-nl-free-241.conf");
    carriage.replace(carriage.find("10.2.0.1"), 8, "10.2\r0.1");
    sandbox.write("/tmp/wg_passed/cr.conf", carriage);
    // The content is acceptable here; the newline in the name is the single reason to leave this
    // file out.
    sandbox.write("/tmp/wg_passed/line\nend.conf", fixture("import/home.conf"));
    sandbox.write("/tmp/wg_passed/broken.conf", fixture("import/no-endpoint.conf"));
    sandbox.write("/tmp/wg_passed/two.conf", fixture("import/two-servers.conf"));
    // The link leads to a fixture that would parse, so it can be left out only for being a link.
    ASSERT_EQ(symlink(fixture_path("import/home.conf").c_str(),
                      sandbox.path("/tmp/wg_passed/link.conf").c_str()), 0);
    // Sorts after the rejected files. If one of those had used up a number, this peer would not
    // get 2001.
    sandbox.write("/tmp/wg_passed/zz-good.conf", fixture("import/se-got-wg-001.conf"));
    // No check has run in this test, so sandbox.write made the folder. It is given the mode a
    // check would have given it.
    chmod(sandbox.path("/tmp/wg_passed").c_str(), 0700);
    EXPECT_EQ(confirm(9), "{}");
    EXPECT_EQ(stored("wireguard.peer_2001.name"), "zz-good");
    // Exactly one peer was made of the six entries in the folder.
    EXPECT_EQ(stored("wireguard.peer_2002"), "");
}

TEST_F(ConfirmConfig, WithoutACheckNothingIsImported)
{
    // The file is compared byte for byte, so even an empty section or a stray blank line would
    // show. Having nothing to import is still answered as a success.
    const std::string before = sandbox.read(package);
    EXPECT_EQ(confirm(2), "{}");
    EXPECT_EQ(sandbox.read(package), before);
}

// A batch file that cannot be made answers 30, a package that cannot be
// read 31; both keep the passed files for another try.
TEST_F(ConfirmConfig, FailedBatchOrAppendKeepsThePassedFiles)
{
    check_zip({{"home.conf", fixture("import/home.conf")}});
    const std::string before = sandbox.read(package);
    // A directory at the path of the batch file keeps it from being opened for writing. Unlike a
    // matter of permissions, this also stops a test that runs as root.
    ASSERT_EQ(mkdir(sandbox.path("/tmp/wg.uci.batch").c_str(), 0700), 0);
    EXPECT_EQ(confirm(4), R"({"err_msg":"The configuration could not be saved","err_code":20001030})");
    EXPECT_TRUE(sandbox.exists("/tmp/wg_passed/home.conf"));
    // The batch comes before the append, so a failure there must leave the package exactly as it
    // was.
    EXPECT_EQ(sandbox.read(package), before);
    // Clears the first obstacle, so that the next attempt gets past the batch file and fails at
    // the package instead.
    rmdir(sandbox.path("/tmp/wg.uci.batch").c_str());

    // A directory where the package should be is no package that reads.
    sandbox.remove(package);
    ASSERT_EQ(mkdir(sandbox.path(package).c_str(), 0700), 0);
    EXPECT_EQ(testing_support::err_code(testing_support::parse_json(confirm(4))), 20001031);
    EXPECT_TRUE(sandbox.exists("/tmp/wg_passed/home.conf"));
    // The batch file was made this time, and must not stay behind when the append fails.
    EXPECT_FALSE(sandbox.exists("/tmp/wg.uci.batch"));
    rmdir(sandbox.path(package).c_str());

    // With the package back, the same passed files go in without a new upload or check. The peer
    // gets 2001, so the two failed attempts used up no number.
    sandbox.write(package, before);
    EXPECT_EQ(confirm(4), "{}");
    EXPECT_EQ(stored("wireguard.peer_2001.name"), "home");
}

TEST_F(ConfirmConfig, BatchFileIsMadeAnewNotWrittenThroughALink)
{
    // Stands in for a file that the import has no business touching; writing through the link
    // would overwrite its text.
    sandbox.write("/work/target", "untouched");
    ASSERT_EQ(symlink(sandbox.path("/work/target").c_str(),
                      sandbox.path("/tmp/wg.uci.batch").c_str()), 0);
    check_zip({{"home.conf", fixture("import/home.conf")}});
    EXPECT_EQ(confirm(4), "{}");
    // The import succeeded and the target kept its text, so the batch was written to a new file
    // and not through the link.
    EXPECT_EQ(sandbox.read("/work/target"), "untouched");
    EXPECT_NE(section_text(sandbox.read(package), "peer_2001"), "");
}

// The whole road: groups, an upload, the check, the import, the group's
// peer list and the tunnel started on an imported peer.
TEST_F(ConfirmConfig, ImportedPeersAreListedAndStart)
{
    sandbox.call("add_group", R"({"group_name":"Imported"})");
    auto groups = sandbox.call("get_group_list");
    // Stays 0 if no group of that name is listed, which the assertion after the loop turns into a
    // failure before the number is used.
    int group = 0;
    size_t index;
    json_t *entry;
    // The entries are borrowed from groups, which therefore has to outlive the loop.
    json_array_foreach(json_object_get(groups.get(), "groups"), index, entry)
    {
        if (std::string(json_string_value(json_object_get(entry, "group_name"))) == "Imported")
            group = static_cast<int>(json_integer_value(json_object_get(entry, "group_id")));
    }
    ASSERT_NE(group, 0);
    // The refused file is there to show that it neither blocks the other one nor becomes a peer.
    EXPECT_EQ(check_zip({{"se-got-wg-001.conf", fixture("import/se-got-wg-001.conf")},
                         {"two-servers.conf", fixture("import/two-servers.conf")}}),
              R"({"passed":["se-got-wg-001.conf"],"unpassed":["two-servers.conf"],)"
              R"("reasons":{"two-servers.conf":"more than one [Peer] section"}})");
    EXPECT_EQ(confirm(group), "{}");

    // What was checked up to here counts even when these methods are absent. The rest is skipped,
    // not failed, if the host does not offer both of them.
    if (!exports("get_config_list") || !exports("start"))
        GTEST_SKIP() << "listing or start not built yet";
    auto peers = sandbox.call("get_config_list", R"({"group_id":)" + std::to_string(group) + "}");
    // Borrowed from peers. If the list were empty this would be null, and the comparison with 2001
    // would fail.
    json_t *first = json_array_get(json_object_get(peers.get(), "peers"), 0);
    EXPECT_EQ(json_integer_value(json_object_get(first, "peer_id")), 2001);
    EXPECT_STREQ(json_string_value(json_object_get(first, "name")), "se-got-wg-001");
    EXPECT_STREQ(json_string_value(json_object_get(first, "end_point")), "185.213.154.68:51820");
    auto started = sandbox.call("start", R"({"group_id":)" + std::to_string(group) +
                                             R"(,"peer_id":2001,"not_reload_network":true})");
    // A successful start is recognised by an answer without err_code; the whole answer is printed
    // if there is one.
    EXPECT_EQ(json_object_get(started.get(), "err_code"), nullptr) << dump_json(started.get());
    // The network configuration refers to the peer by its section name, so the number the import
    // gave is what the tunnel runs on.
    EXPECT_EQ(stored("network.wgclient.config"), "peer_2001");
}

// The apps' "exclude private IPs" list of networks, and names from a zip
// made by Windows, arrive whole in the package and in both lists.
TEST_F(ConfirmConfig, LongNetworkListsAndLegacyNamesImportWhole)
{
    // The expected list comes from the program's own parser. The test is therefore about the value
    // surviving the package and both lists uncut, not about how it is parsed.
    const std::string networks = wg::import::parse_config(fixture("import/exclude-lan.conf")).values.allowed_ips;
    // The group is written by hand so that its number is known to be 1, and so that the list of
    // all groups has a place to show the imported peer.
    sandbox.write(package, sandbox.read(package) +
                               "\nconfig groups 'group_1'\n\toption group_name 'Laptop'\n"
                               "\toption group_type '2'\n\toption auth_type '0'\n");
    // The upload is written straight to its folder, because its name bytes are not UTF-8: 0x81 has
    // to come out as "ü".
    sandbox.write("/tmp/wg_upload/windows.zip",
                  zip_of_raw({{"Z\x81rich.conf", fixture("import/exclude-lan.conf"), 0, 0x20, 0}}));
    EXPECT_EQ(dump_json(sandbox.call("check_config", R"({"group_id":1,"filename":"windows.zip"})").get()),
              R"({"passed":["Zürich.conf"],"unpassed":[],"reasons":{}})");
    EXPECT_EQ(confirm(1), "{}");
    EXPECT_EQ(stored("wireguard.peer_2001.allowed_ips"), networks);
    EXPECT_EQ(stored("wireguard.peer_2001.name"), "Zürich");

    auto one = sandbox.call("get_config_list", R"({"group_id":1})");
    auto all = sandbox.call("get_all_config_list");
    // Remains null if group 1 is not in the answer. The loop below asserts on it before reading,
    // so that case fails cleanly.
    json_t *listed = nullptr;
    size_t index;
    json_t *group;
    json_array_foreach(json_object_get(all.get(), "config_list"), index, group)
    {
        if (json_integer_value(json_object_get(group, "group_id")) == 1)
            listed = json_array_get(json_object_get(group, "peers"), 0);
    }
    // The same peer as seen by the two listing methods, the one for a single group first. Both
    // pointers are borrowed from one and all, which live to the end of the test.
    for (json_t *peer : {json_array_get(json_object_get(one.get(), "peers"), 0), listed}) {
        ASSERT_NE(peer, nullptr);
        EXPECT_STREQ(json_string_value(json_object_get(peer, "allowed_ips")), networks.c_str());
        EXPECT_STREQ(json_string_value(json_object_get(peer, "name")), "Zürich");
    }
}
