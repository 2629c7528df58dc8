// The store handle on a package that cannot be read: it is never read as
// empty, the method ends at the first touch of it and answers 31 with
// nothing else, and a package without a file still reads as empty.
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "exports/boundary.h"
#include "frame/store.h"
#include "support/sandbox.h"

using testing_support::Sandbox;

namespace {

constexpr const char *readable = "config groups 'group_1'\n\toption group_name 'Home'\n";
// `uci` refuses the whole file: a quote left open.
constexpr const char *broken = "config groups 'group_1'\n\toption group_name 'Home\n";

// The package the store was refused for; "" when it was not refused.
template <class Use>
std::string refused_package(Use &&use)
{
    try {
        use();
    } catch (const wg::PackageUnreadable &unreadable) {
        return unreadable.package;
    }
    return "";
}

} // namespace

TEST(StoreHandle, APackageNamedAtOpeningMustRead)
{
    Sandbox sandbox;
    sandbox.write("/etc/config/wireguard", broken);
    EXPECT_EQ(refused_package([] { wg::Store store{"network", "wireguard"}; }), "wireguard");

    // No regular file there is no package either.
    sandbox.remove("/etc/config/wireguard");
    ASSERT_EQ(::mkdir(sandbox.path("/etc/config/wireguard").c_str(), 0700), 0);
    EXPECT_EQ(refused_package([] { wg::Store store{"wireguard"}; }), "wireguard");

    // Without a file it is an empty package.
    sandbox.remove("/etc/config/wireguard");
    EXPECT_EQ(refused_package([] {
                  wg::Store store{"wireguard"};
                  EXPECT_EQ(store.find("wireguard.group_1", wg::width::short_text), std::nullopt);
                  EXPECT_EQ(store.count("wireguard.@groups"), 0);
              }),
              "");
}

// Every kind of read of a package the handle did not name ends there too,
// rather than answering "nothing there".
TEST(StoreHandle, AnyReadOfAnotherPackageThatCannotBeReadEndsThere)
{
    Sandbox sandbox;
    sandbox.write("/etc/config/wireguard", readable);
    sandbox.write("/etc/config/qxipv6", broken);
    const std::vector<std::pair<const char *, void (*)(wg::Store &)>> reads = {
        {"get", [](wg::Store &store) { store.get("qxipv6.globals.enabled", wg::width::number); }},
        {"find", [](wg::Store &store) { store.find("qxipv6.globals", wg::width::number); }},
        {"count", [](wg::Store &store) { store.count("qxipv6.@globals"); }},
        {"section_name", [](wg::Store &store) { store.section_name("qxipv6.@globals", 0); }},
        {"get_idx", [](wg::Store &store) { store.get_idx("qxipv6.@globals", 0, "enabled", wg::width::number); }},
        {"get_name", [](wg::Store &store) { store.get_name("qxipv6", "globals", "enabled", wg::width::number); }},
    };
    for (const auto &[name, read] : reads) {
        SCOPED_TRACE(name);
        wg::Store store{"wireguard"};
        EXPECT_EQ(store.get("wireguard.group_1.group_name", wg::width::text), "Home");
        EXPECT_EQ(refused_package([&] { read(store); }), "qxipv6");
    }
}

TEST(StoreHandle, AnAppendToAPackageThatCannotBeReadIsNoFailedWrite)
{
    Sandbox sandbox;
    sandbox.write("/etc/config/wireguard", broken);
    EXPECT_EQ(refused_package([] { wg::Store{}.append("wireguard", "config groups 'group_2'\n"); }),
              "wireguard");
    EXPECT_EQ(sandbox.read("/etc/config/wireguard"), broken);

    sandbox.remove("/etc/config/wireguard");
    EXPECT_FALSE(wg::Store{}.append("wireguard", "config groups 'group_2'\n"));
    EXPECT_FALSE(sandbox.exists("/etc/config/wireguard"));
}

// What the method answered before it met the package does not stand: the
// result holds the error, with the file named, and nothing else.
TEST(StoreHandle, AMethodEndingOnAnUnreadablePackageAnswers31Alone)
{
    Sandbox sandbox;
    sandbox.write("/etc/config/wireguard", broken);
    auto result = testing_support::Json(json_object());
    wg::exports::run_method(
        [](const wg::Params &, wg::Answer &answer) {
            answer.text("status", "half");
            wg::Store store{};
            answer.number("groups", store.count("wireguard.@groups"));
            return wg::Error::none;
        },
        nullptr, result.get());
    EXPECT_EQ(testing_support::dump_json(result.get()),
              R"({"err_detail":"The file /etc/config/wireguard cannot be read as a configuration )"
              R"(package; nothing was changed.","err_msg":"The configuration could not be read",)"
              R"("err_code":20001031})");
}
