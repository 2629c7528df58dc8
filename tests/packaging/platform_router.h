// platform_router.h - a router for the tests of the platform pieces (the
// policy routing, the tunnel's DNS, the kill switch): a sandbox root holding
// the module's package files and the platform's as a router installs them,
// in a network namespace of the test's own laid out as a router
// (routes/network_namespace.h), the pieces run by one of the shells, with
// busybox's text tools when the shell is busybox's.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "routes/busybox_applets.h"
#include "routes/network_namespace.h"
#include "shell_script.h"

namespace packaging_tests {

class PlatformRouter : public testing::TestWithParam<const char *> {
protected:
    void SetUp() override
    {
        using testing_support::source_path;
        if (!shell_available(GetParam()))
            GTEST_SKIP() << GetParam() << " is not installed (scripts/setup-deps.sh)";
        if (!network_.created())
            GTEST_SKIP() << "network namespaces are not allowed here: these tests need one";
        ASSERT_TRUE(network_.make_router_devices());
        install_uci(sandbox_);
        sandbox_.shell("cp -a " + quoted(source_path("packaging/openwrt/wg-client/files")) + "/. " +
                       quoted(source_path("packaging/openwrt/wg-client/platform-files")) + "/. " +
                       quoted(sandbox_.root()) + "/ && cp " +
                       quoted(source_path("tests/packaging/fakes/wg")) + " " +
                       quoted(sandbox_.path("/bin/wg")) +
                       // What the pieces say goes to stderr here, not into
                       // this machine's syslog.
                       " && ln -s \"$(command -v true)\" " + quoted(sandbox_.path("/bin/logger")));
        sandbox_.write("/etc/config/qxipv6", "config globals 'globals'\n\toption enabled '1'\n");
        const std::string shell = GetParam();
        if (shell.rfind("busybox", 0) == 0)
            tools_ = testing_support::busybox_applets(
                         sandbox_, "/busybox-bin",
                         "awk cat cmp cut dirname grep ln mkdir mktemp mv rm sed sort tail tr") +
                     ":";
    }

    // A line run in the namespace with the router's tools first on PATH:
    // the veth stand-in for WireGuard devices over iproute2's ip, the
    // root's uci and wg, busybox's tools for its shell.
    std::string router(const std::string &line, int *status = nullptr) const
    {
        using testing_support::source_path;
        return network_.run("REAL_IP=$(command -v ip) PATH=" +
                                quoted(source_path("tests/packaging/fakes/veth-as-wireguard") + ":" +
                                       sandbox_.path("/bin") + ":" + tools_) +
                                "\"$PATH\" WG_CLIENT_ROOT=" + quoted(sandbox_.root()) + " " + line,
                            status);
    }

    // One of the root's programs (by its path on the router) run by the
    // shell in the namespace; its output and what it says, together.
    std::string piece(const std::string &program, const std::string &arguments,
                      int *status = nullptr) const
    {
        return router(std::string(GetParam()) + " " + quoted(sandbox_.path(program)) + " " + arguments,
                      status);
    }

    // `uci set` of each assignment (quci commits at once).
    void store(std::initializer_list<std::string> assignments) const
    {
        for (const std::string &assignment : assignments) {
            int status = -1;
            const std::string out = router("uci set " + quoted(assignment), &status);
            ASSERT_EQ(status, 0) << assignment << ": " << out;
        }
    }

    testing_support::Sandbox sandbox_{testing_support::Sandbox::Options{.fake_ip = false}};
    testing_support::Namespace network_{sandbox_};
    std::string tools_;
};

} // namespace packaging_tests
