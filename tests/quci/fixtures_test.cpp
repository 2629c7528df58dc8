// fixtures_test.cpp - two packages of real routers that the store once
// refused whole (tests/fixtures/store): a DSA router's `network` with its
// `bridge-vlan` sections and a running tunnel, and a `wireguard` edited by
// hand with an option left without a value. Both read as uci reads them.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "quci.h"
#include "support/router_root.h"
#include "temp_root.h"

namespace {

using testing_support::fixture;

std::string replaced(std::string text, const std::string &from, const std::string &to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::string shown(const std::string &package)
{
    int status = -1;
    std::string out = quci_test::run_shell(testing_support::build_path("quci") + " show " + package, status);
    return status == 0 ? out : "exit " + std::to_string(status) + ": " + out;
}

using quci_test::get;

TEST(RouterFixtures, ADsaNetworkReadsAsTheToolReadsIt)
{
    quci_test::TempRoot root;
    root.write("network", fixture("store/network-dsa"));
    // The file is the recorded `net-dsa` case with the tunnel running on a
    // peer: the tool's own show of it, with those two values, is what quci
    // must show.
    std::string recorded = fixture("uci-behaviour/read/net-dsa.show");
    recorded = recorded.substr(0, recorded.rfind("# exit 0"));
    recorded = replaced(recorded, "net-dsa.", "network.");
    recorded = replaced(recorded, "network.wgclient.config='peer_2003'", "network.wgclient.config='peer_20'");
    recorded = replaced(recorded, "network.wgclient.disabled='1'", "network.wgclient.disabled='0'");
    EXPECT_EQ(shown("network"), recorded);

    quci_context *ctx = quci_init();
    EXPECT_EQ(quci_package_state(ctx, "network"), QUCI_LOADED);
    EXPECT_EQ(get(ctx, "network.wgclient.config"), "peer_20");
    EXPECT_EQ(get(ctx, "network.wgclient.disabled"), "0");
    EXPECT_EQ(quci_section_count(ctx, "network.@bridge-vlan"), 2);
    EXPECT_EQ(get(ctx, "network.@bridge-vlan[1].ports"), "lan4:t*");
    // A change to it keeps the DSA sections, written so they read back.
    ASSERT_EQ(quci_set(ctx, "network.wgclient.disabled", "1"), 0);
    ASSERT_EQ(quci_commit(ctx, "network"), 0);
    quci_free(ctx);
    EXPECT_EQ(shown("network"), replaced(recorded, "network.wgclient.disabled='0'", "network.wgclient.disabled='1'"));
}

TEST(RouterFixtures, AnOptionWithoutAValueIsSkippedAndNothingElse)
{
    quci_test::TempRoot root;
    const std::string text = fixture("store/wireguard-skipped-note");
    root.write("wireguard", text);
    const std::string with_note = shown("wireguard");
    // The tool skips `option note` with no value (or only a comment after
    // it) and reads on: the package is the one the file holds without it.
    std::string without;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.find("option note") == std::string::npos)
            without += line + "\n";
    root.write("wireguard", without);
    EXPECT_EQ(with_note, shown("wireguard"));
    EXPECT_EQ(with_note.find("note"), std::string::npos);

    root.write("wireguard", text);
    quci_context *ctx = quci_init();
    EXPECT_EQ(quci_package_state(ctx, "wireguard"), QUCI_LOADED);
    EXPECT_EQ(quci_section_count(ctx, "wireguard.@peers"), 2);
    EXPECT_EQ(quci_section_count(ctx, "wireguard.@groups"), 2);
    EXPECT_EQ(get(ctx, "wireguard.peer_12.end_point"), "vpn.example.net:51820");
    EXPECT_EQ(get(ctx, "wireguard.group_5.group_type"), "1");
    EXPECT_EQ(get(ctx, "wireguard.peer_12.note"), "<none>");
    quci_free(ctx);
}

} // namespace
