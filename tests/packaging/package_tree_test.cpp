// package_tree_test.cpp - the tree the OpenWrt packages pack, against what
// the package Makefile says of it: the project's install rules, built with
// the package's own CMake options in a clean folder (build-package-tree.sh,
// run by ctest before this suite), leave exactly the files the three install
// sections copy; every library an installed program needs comes from a
// dependency the package declares; the installed host finds its module and
// page where the packages put them.
#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include "frame/quoting.h"
#include "package_makefile.h"
#include "support/router_root.h"

namespace fs = std::filesystem;
using packaging_tests::PackageMakefile;
using packaging_tests::PackageSection;

namespace {

const std::string tree = WG_PACKAGE_TREE;

PackageMakefile makefile()
{
    return packaging_tests::read_package_makefile(
        testing_support::read_file(packaging_tests::package_makefile_path()));
}

// Every file and link of the tree, by its path on the router.
std::set<std::string> tree_files()
{
    std::set<std::string> files;
    for (const auto &entry : fs::recursive_directory_iterator(tree)) {
        if (!entry.is_directory())
            files.insert(entry.path().string().substr(tree.size()));
    }
    return files;
}

bool is_elf(const std::string &path)
{
    return testing_support::read_file(path).rfind("\177ELF", 0) == 0;
}

std::string run(const std::string &line, int *status = nullptr)
{
    std::string out;
    FILE *pipe = ::popen(line.c_str(), "r");
    if (!pipe)
        return out;
    char buffer[4096];
    for (std::size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, got);
    const int closed = ::pclose(pipe);
    if (status)
        *status = WIFEXITED(closed) ? WEXITSTATUS(closed) : -1;
    return out;
}

// The NEEDED entries of an ELF file, from readelf's dynamic section
// listing: " 0x... (NEEDED)  Shared library: [libc.so.6]".
std::vector<std::string> needed_libraries(const std::string &path)
{
    std::vector<std::string> needed;
    std::istringstream listing(run("readelf -d " + wg::shell_quote(path)));
    for (std::string line; std::getline(listing, line);) {
        if (line.find("(NEEDED)") == std::string::npos)
            continue;
        const std::size_t open = line.find('['), close = line.rfind(']');
        if (open != std::string::npos && close != std::string::npos && close > open)
            needed.push_back(line.substr(open + 1, close - open - 1));
    }
    return needed;
}

// The OpenWrt packages the Makefile may depend on, with the libraries each
// ships under the names this build's glibc toolchain links them by.
// OpenWrt's C library (musl) is one libc.so that every image has; glibc
// splits it into several. Each program's libraries must come from the
// package's own dependencies, not from theirs: the SDK's check may look no
// further.
const std::map<std::string, std::vector<std::string>> openwrt_libraries = {
    {"libc", {"libc.so.6", "libm.so.6", "libdl.so.2", "libpthread.so.0", "librt.so.1",
              "ld-linux-x86-64.so.2", "ld-linux-aarch64.so.1"}},
    {"libgcc", {"libgcc_s.so.1"}},
    {"libstdcpp", {"libstdc++.so.6"}},
    {"jansson", {"libjansson.so.4"}},
    {"libnettle", {"libnettle.so.8", "libhogweed.so.6"}},
    {"libmicrohttpd-ssl", {"libmicrohttpd.so.12"}},
    // Programs, modules and data: no library of ours comes from them.
    {"wireguard-tools", {}},
    {"kmod-wireguard", {}},
    {"curl", {}},
    {"ca-bundle", {}},
    {"unzip", {}},
    {"ip-full", {}},
    {"px5g-mbedtls", {}},
};

TEST(PackageTree, EveryInstalledFileIsInExactlyOnePackage)
{
    const PackageMakefile declared = makefile();
    EXPECT_EQ(declared.faults, std::vector<std::string>{});
    ASSERT_EQ(declared.packages.size(), 3u);

    std::map<std::string, std::string> owner;  // installed path -> package
    const std::set<std::string> files = tree_files();
    for (const auto &[name, package] : declared.packages) {
        for (const auto &copy : package.copies) {
            struct stat status {};
            ASSERT_EQ(::lstat((tree + copy.source).c_str(), &status), 0)
                << name << " copies " << copy.source << ", which the install rules do not make";
            // A program packed as data would lose its execute bits; shared
            // libraries are installed without them here and packed as programs.
            const bool program = (status.st_mode & S_IXUSR) || is_elf(tree + copy.source);
            if (copy.tool == "INSTALL_BIN" || copy.tool == "INSTALL_DATA") {
                EXPECT_EQ(copy.tool == "INSTALL_BIN", program) << copy.source << " packed with " << copy.tool;
            }
            if (copy.tool == "INSTALL_CONF") {
                EXPECT_EQ(status.st_mode & 07777, 0600u) << copy.source;
            }
            EXPECT_EQ(copy.tool == "CP", S_ISDIR(status.st_mode)) << name << ": " << copy.source;
            EXPECT_EQ(copy.source, copy.target) << "the tree is laid out as the router";
            for (const std::string &file : files) {
                const bool covered = file == copy.source ||
                                     (copy.tool == "CP" && file.rfind(copy.source + "/", 0) == 0);
                if (!covered)
                    continue;
                EXPECT_FALSE(owner.count(file)) << file << " is in " << owner[file] << " and " << name;
                owner[file] = name;
            }
        }
    }
    for (const std::string &file : files)
        EXPECT_TRUE(owner.count(file)) << file << " is installed but in no package";
}

TEST(PackageTree, ConfigurationsAreConffilesAndKeptFilesAreListed)
{
    const PackageMakefile declared = makefile();
    for (const auto &[name, package] : declared.packages) {
        std::set<std::string> configs;
        for (const auto &copy : package.copies) {
            if (copy.target.rfind("/etc/config/", 0) == 0)
                configs.insert(copy.target);
            // sysupgrade keeps what keep.d lists: the folders must be the
            // ones the package's services write.
            if (copy.target.rfind("/lib/upgrade/keep.d/", 0) == 0) {
                EXPECT_EQ(testing_support::read_file(tree + copy.source), "/etc/wg_client/\n");
            }
        }
        EXPECT_EQ(package.conffiles, configs) << name;
    }
    EXPECT_FALSE(declared.version.empty());
    EXPECT_FALSE(declared.license.empty());
    EXPECT_NE(declared.maintainer.find('<'), std::string::npos);
}

TEST(PackageTree, EveryNeededLibraryComesFromADeclaredDependency)
{
    const PackageMakefile declared = makefile();
    // The libraries our own packages ship.
    std::map<std::string, std::set<std::string>> shipped;
    for (const auto &[name, package] : declared.packages)
        for (const auto &copy : package.copies)
            if (copy.target.rfind("/usr/lib/", 0) == 0 && copy.target.find(".so") != std::string::npos)
                shipped[name].insert(copy.target.substr(copy.target.find_last_of('/') + 1));

    for (const auto &[name, package] : declared.packages) {
        // The libraries of the package, of the packages it depends on, and
        // the C library every image has.
        std::set<std::string> provided = shipped[name];
        std::vector<std::string> dependencies = package.depends;
        dependencies.push_back("libc");
        for (const std::string &dependency : dependencies) {
            if (declared.packages.count(dependency)) {
                provided.insert(shipped[dependency].begin(), shipped[dependency].end());
                continue;
            }
            auto known = openwrt_libraries.find(dependency);
            ASSERT_NE(known, openwrt_libraries.end())
                << name << " depends on " << dependency << ", which this test's table lacks";
            provided.insert(known->second.begin(), known->second.end());
        }
        int programs = 0;
        for (const auto &copy : package.copies) {
            if (copy.tool == "CP" || !is_elf(tree + copy.source))
                continue;
            ++programs;
            const std::vector<std::string> needed = needed_libraries(tree + copy.source);
            EXPECT_FALSE(needed.empty()) << copy.source;
            for (const std::string &library : needed)
                EXPECT_TRUE(provided.count(library))
                    << name << ": " << copy.target << " needs " << library
                    << ", which no declared dependency provides";
        }
        EXPECT_GT(programs, 0) << name;
    }
}

// rpc-host from /usr/bin takes the module from /usr/lib/rpc and the page
// from /usr/share/wg_client/www; the libraries from /usr/lib, where the
// router's loader looks (here: LD_LIBRARY_PATH, the tree not being /).
TEST(PackageTree, TheInstalledHostFindsItsModuleAndPage)
{
    const std::string emulator = WG_EMULATOR;
    const std::string host = (emulator.empty() ? "" : wg::shell_quote(emulator) + " ") +
                             wg::shell_quote(tree + "/usr/bin/rpc-host");
    const std::string environment = "LD_LIBRARY_PATH=" + wg::shell_quote(tree + "/usr/lib") + " ";
    int status = -1;
    const std::string methods = run(environment + host + " list wg_client", &status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(methods.find("get_status\n"), std::string::npos) << methods;
    EXPECT_TRUE(fs::is_regular_file(tree + "/usr/share/wg_client/www/index.html"));
    EXPECT_FALSE(fs::exists(tree + "/usr/share/wg_client/www/demo.sh")) << "only the page's files";
}

} // namespace
