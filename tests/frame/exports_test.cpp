// The module's dynamic symbols are its methods and shared functions, and
// nothing else: a router's host finds them by name, and no internal name
// may clash with another module's.
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "support/method_table.h"
#include "support/sandbox.h"

TEST(Exports, ExactlyTheMethodsAndSharedFunctions)
{
    std::set<std::string> expected = {
        // shared functions
        "backslash", "wg_increase_escape_function", "escape_single_quote", "add_default_config",
        "do_clear_config_list", "wg_stat_init", "split_string_max", "wg_config_parse",
        "get_peer_key", "clean_group_peer", "clear_provider_token", "update_provider_config",
        "get_country_url", "get_country_config", "set_azirevpn_info", "set_mullvad_info",
        "update_mullvad_config"};
    for (const testing_support::Method &method : testing_support::methods)
        expected.insert(method.name);
    testing_support::Sandbox sandbox;
    int status = -1;
    const std::string listing = sandbox.shell(
        "nm -D --defined-only '" + testing_support::build_path("wg_client.so") + "'", &status);
    ASSERT_EQ(status, 0);
    std::set<std::string> exported;
    std::istringstream lines(listing);
    for (std::string address, kind, name; lines >> address >> kind >> name;)
        exported.insert(name);
    EXPECT_EQ(exported, expected);
}
