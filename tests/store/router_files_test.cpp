// The methods on package files of real routers (tests/fixtures/store): a
// DSA router's `network` with its `bridge-vlan` sections and the tunnel
// running, a `wireguard` edited by hand with options left without a value,
// and package files whose last line leaves a line join open.
#include <cstdlib>
#include <ctime>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "frame/store.h"
#include "package/identifiers.h"
#include "support/package_view.h"
#include "support/sandbox.h"
#include "support/stored.h"

using namespace testing_support;

namespace {

std::string skipped_note_file() { return fixture("store/wireguard-skipped-note"); }

// The fixture as it would read without the lines the store skips.
std::string without_note_lines(const std::string &text)
{
    std::string kept;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.find("option note") == std::string::npos)
            kept += line + "\n";
    return kept;
}

// The DSA router with the tunnel running on the peer section given.
void write_dsa_router(const Sandbox &sandbox, const std::string &configured_peer)
{
    std::string network = fixture("store/network-dsa");
    const std::string running_on = "option config 'peer_20'";
    network.replace(network.find(running_on), running_on.size(),
                    "option config '" + configured_peer + "'");
    sandbox.write("/etc/config/network", network);
    sandbox.write("/etc/config/wireguard", skipped_note_file());
}

} // namespace

// The store reads the DSA network, so the guard sees the running tunnel:
// no removal takes its peer, and nothing of either package changes.
TEST(DsaRouter, RemovalsKeepTheRunningTunnelsPeer)
{
    struct Case {
        const char *method;
        const char *params;
        const char *configured_peer;
    } cases[] = {
        {"remove_config", R"j({"group_id":5,"peer_id":20})j", "peer_20"},
        {"clear_config_list", R"j({"group_id":5})j", "peer_20"},
        {"clear_user_pass", R"j({"group_id":5})j", "peer_20"},
        // Only a user group can be removed: the tunnel runs on its peer here.
        {"remove_group", R"j({"group_id":3})j", "peer_12"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.method);
        Sandbox sandbox;
        write_dsa_router(sandbox, c.configured_peer);
        const std::string network = sandbox.read("/etc/config/network");
        EXPECT_EQ(err_code(sandbox.call(c.method, c.params)), 20001017);
        EXPECT_EQ(sandbox.read("/etc/config/network"), network);
        EXPECT_EQ(sandbox.read("/etc/config/wireguard"), skipped_note_file());
    }
}

TEST(DsaRouter, StartMovesTheTunnelAndKeepsTheDsaSections)
{
    Sandbox sandbox;
    write_dsa_router(sandbox, "peer_20");
    EXPECT_EQ(dump_json(sandbox.call("start", R"j({"group_id":3,"peer_id":12,"not_reload_network":true})j").get()),
              "{}");
    EXPECT_EQ(stored("network.wgclient.config"), "peer_12");
    EXPECT_EQ(stored("network.wgclient.disabled"), "0");
    EXPECT_EQ(sections_of_type(sandbox, "network", "bridge-vlan").size(), 2u);
    EXPECT_EQ(stored("network.@bridge-vlan[0].ports"), "lan1 lan2 lan3 lan4:t");
    EXPECT_EQ(stored("network.@bridge-vlan[1].ports"), "lan4:t*");
    EXPECT_TRUE(package_parses(sandbox, "network"));
    EXPECT_TRUE(sandbox.wait_for_log("/usr/bin/clean_client_conntrack"));
}

// An option without a value is skipped as the real uci skips it; every
// reader answers as on the file without those lines.
TEST(SkippedNote, ReadersAnswerAsOnTheFileWithoutIt)
{
    const std::pair<const char *, const char *> readers[] = {
        {"get_group_list", "{}"},
        {"get_all_config_list", "{}"},
        {"get_config_list", R"j({"group_id":5})j"},
        {"get_config_list", R"j({"group_id":3})j"},
        {"get_route_list", R"j({"group_id":5,"peer_id":20})j"},
        {"get_setting", R"j({"group_id":5,"peer_id":20})j"},
        {"get_status", "{}"},
    };
    Sandbox sandbox;
    write_dsa_router(sandbox, "peer_20");
    const std::string skipped_note = skipped_note_file();
    for (const auto &[method, params] : readers) {
        SCOPED_TRACE(method);
        sandbox.write("/etc/config/wireguard", without_note_lines(skipped_note));
        const std::string clean = dump_json(sandbox.call(method, params).get());
        sandbox.write("/etc/config/wireguard", skipped_note);
        const std::string with_note = dump_json(sandbox.call(method, params).get());
        EXPECT_EQ(with_note, clean);
        EXPECT_EQ(with_note.find("err_code"), std::string::npos) << with_note;
    }
}

namespace {

std::time_t forced_moment = 0;
std::time_t forced_clock(std::time_t *) { return forced_moment; }

// The second at which the first draw over `count` sections is `number`.
std::time_t moment_drawing(int number, int count)
{
    for (std::time_t moment = 1766400000; moment < 1766400000 + 1000000; ++moment) {
        std::srand(static_cast<unsigned>(count + moment));
        if (std::rand() % wg::draw_range + 1 == number)
            return moment;
    }
    return 0;
}

} // namespace

// The draw sees the AzireVPN group's number and passes on to the next;
// the group made is a user group beside it, and the hand-written lines
// stay where they were.
TEST(SkippedNote, AddGroupDrawsPastTheProviderGroupsNumber)
{
    Sandbox sandbox;
    const std::string skipped_note = skipped_note_file();
    sandbox.write("/etc/config/wireguard", skipped_note);
    forced_moment = moment_drawing(5, 2);
    ASSERT_NE(forced_moment, 0);
    {
        wg::Store store{"wireguard"};
        std::srand(static_cast<unsigned>(2 + forced_moment));
        std::rand();
        const int next_draw = std::rand() % wg::draw_range + 1;
        EXPECT_EQ(wg::draw_number(store, wg::group_draw(), forced_clock), next_draw);
    }

    EXPECT_EQ(dump_json(sandbox.call("add_group", R"j({"group_name":"Travel"})j").get()), "{}");
    const std::string package = sandbox.read("/etc/config/wireguard");
    EXPECT_EQ(package.substr(0, skipped_note.size()), skipped_note);
    EXPECT_EQ(section_options(sandbox, "wireguard.group_5"),
              (Options{{"group_name", "AzireVPN"}, {"group_type", "1"}, {"auth_type", "1"},
                       {"procedure", "1"}}));
    const std::vector<std::string> groups = sections_of_type(sandbox, "wireguard", "groups");
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(section_options(sandbox, groups[2]),
              (Options{{"group_name", "Travel"}, {"group_type", "2"}, {"auth_type", "0"}}));
}

// The last line of the file leaves a line join open, or lacks its line
// end: the appended group starts on a line of its own, and the last
// option keeps its value.
TEST(AppendedGroup, NeverMergesIntoTheLastLine)
{
    const std::pair<const char *, const char *> endings[] = {
        {"backslash and line end", " \\\n"},
        {"backslash and CR LF", " \\\r\n"},
        {"backslash at the end", " \\"},
        {"no line end", ""},
    };
    for (const auto &[label, ending] : endings) {
        SCOPED_TRACE(label);
        Sandbox sandbox;
        const std::string text =
            "config global 'global'\n\toption global_proxy '0'\n\nconfig groups 'group_3'\n"
            "\toption group_name 'Home'" + std::string(ending);
        sandbox.write("/etc/config/wireguard", text);
        ASSERT_TRUE(package_parses(sandbox));
        EXPECT_EQ(dump_json(sandbox.call("add_group", R"j({"group_name":"Travel"})j").get()), "{}");
        EXPECT_TRUE(package_parses(sandbox));
        EXPECT_EQ(sandbox.read("/etc/config/wireguard").substr(0, text.size()), text);
        EXPECT_EQ(section_options(sandbox, "wireguard.group_3"), (Options{{"group_name", "Home"}}));
        const std::vector<std::string> groups = sections_of_type(sandbox, "wireguard", "groups");
        ASSERT_EQ(groups.size(), 2u);
        EXPECT_EQ(section_options(sandbox, groups[1]),
                  (Options{{"group_name", "Travel"}, {"group_type", "2"}, {"auth_type", "0"}}));
    }
}
