// robust_root.cpp - the packages, files and checks the robustness suites share.
#include "robustness/robust_root.h"

#include <sstream>

#include <gtest/gtest.h>

#include "quci.h"

namespace robustness {

// Supplies starting package texts, sample inputs and checks on what a call leaves in a sandbox.
// read_packages takes a snapshot keyed by package name, changed_packages compares two of them, and
// write_packages puts one back. store_reads and show_lines look at a package through quci instead,
// the first with library calls and the second with the command-line tool.
std::string base_wireguard(const std::string &provider_url)
{
    std::string package = testing_support::fixture("robustness/wireguard");
    const std::string placeholder = "@PROVIDER_URL@";
    // Each search starts again at the beginning, so the loop ends only if provider_url does not
    // contain the placeholder itself.
    for (std::size_t at; (at = package.find(placeholder)) != std::string::npos;)
        package.replace(at, placeholder.size(), provider_url);
    return package;
}

std::string base_network(const testing_support::Sandbox &sandbox)
{
    return sandbox.read("/etc/config/network") +
           "config interface 'wgclient'\n\toption proto 'wgclient'\n"
           "\toption config 'peer_1'\n\toption disabled '0'\n\n";
}

const char *const relay_list_json =
    "{\"countries\":[{\"name\":\"Sweden\",\"code\":\"se\",\"cities\":[{\"name\":\"Malm\\u00f6\","
    "\"code\":\"mma\",\"relays\":[{\"hostname\":\"se-mma-wg-001\",\"ipv4_addr_in\":"
    "\"193.138.218.220\",\"public_key\":\"5y66WShsFXqM6Rnm2xtTAm5cTiVeYi/QY64VYkDm2FY=\","
    "\"multihop_port\":3017}]}]}]}";

const char *const peer_conf =
    "[Interface]\nPrivateKey = MJqKRPEVNKTu2d6amSRk9sa+Wntg3mlDe0gP5VYEtWH=\n"
    "Address = 10.7.0.2/32\nDNS = 10.7.0.1\n\n[Peer]\n"
    "PublicKey = jyoKmgsbm7kiwftElXfgViS9jcWEgsY/n6Su63o4ZHY=\n"
    "AllowedIPs = 0.0.0.0/0\nEndpoint = vpn.example.org:51820\n";

PackageFiles read_packages(const testing_support::Sandbox &sandbox)
{
    PackageFiles files;
    for (const char *name : package_names)
        files[name] = sandbox.read(std::string("/etc/config/") + name);
    return files;
}

std::vector<std::string> changed_packages(const PackageFiles &before, const PackageFiles &after)
{
    std::vector<std::string> names;
    for (const char *name : package_names) {
        auto was = before.find(name);
        auto is = after.find(name);
        // A package absent from either snapshot counts as changed, and this is tested first
        // because the end iterator must not be dereferenced.
        if (was == before.end() || is == after.end() || was->second != is->second)
            names.push_back(name);
    }
    return names;
}

void write_packages(const testing_support::Sandbox &sandbox, const PackageFiles &files)
{
    // Only packages named in the map are written; any other keeps its present content.
    for (const auto &[name, content] : files)
        sandbox.write("/etc/config/" + name, content);
}

bool store_reads(const std::string &package)
{
    quci_context *store = quci_init();
    const bool read = quci_package_state(store, package.c_str()) == QUCI_LOADED;
    quci_free(store);
    return read;
}

std::vector<std::string> show_lines(const testing_support::Sandbox &sandbox,
                                    const std::string &package)
{
    int status = -1;
    std::istringstream out(
        sandbox.shell("'" + testing_support::build_path("quci") + "' show " + package, &status));
    // This has to be an EXPECT, since a fatal assertion cannot be used in a function that returns
    // a value.
    EXPECT_EQ(status, 0) << "quci show " << package;
    std::vector<std::string> lines;
    for (std::string line; std::getline(out, line);)
        lines.push_back(line);
    return lines;
}

} // namespace robustness
