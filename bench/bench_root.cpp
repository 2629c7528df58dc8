// bench_root.cpp - making the benchmark roots and their packages.
#include "bench_root.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <ftw.h>
#include <stdexcept>
#include <unistd.h>

namespace bench {
namespace {

int remove_entry(const char *path, const struct stat *, int, struct FTW *)
{
    return ::remove(path);
}

void run(const std::string &line)
{
    if (std::system(line.c_str()) != 0)
        throw std::runtime_error("failed: " + line);
}

std::string key_text(int seed, char tag)
{
    // 44 characters in WireGuard's base64 form; unique enough per peer.
    char key[45];
    std::snprintf(key, sizeof key, "%c%041dA=", tag, seed);
    return key;
}

std::string read_file(const std::string &path)
{
    std::string text;
    if (FILE *file = std::fopen(path.c_str(), "rb")) {
        char chunk[65536];
        for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;)
            text.append(chunk, got);
        std::fclose(file);
    }
    return text;
}

} // namespace

std::string source_path(const std::string &name) { return std::string(WG_SOURCE_DIR) + "/" + name; }
std::string build_path(const std::string &name) { return std::string(WG_BUILD_DIR) + "/" + name; }

std::string generate_package(const PackageShape &shape)
{
    std::string text;
    text.reserve(static_cast<std::size_t>(shape.peers) * 760 + 4096);
    text += "\nconfig global 'global'\n\toption global_proxy '0'\n"
            "\toption mullvad_dns '10.64.0.1'\n";
    if (!shape.provider_api.empty()) {
        text += "\toption azirevpn_api '" + shape.provider_api + "'\n";
        text += "\toption mullvad_api '" + shape.provider_api + "'\n";
    }
    text += "\n";
    // A Mullvad group with its registered key and address, and an
    // AzireVPN group, for the provider flows.
    text += "config groups 'group_60'\n\toption group_name 'Mullvad'\n\toption group_type '1'\n"
            "\toption auth_type '2'\n\toption username '1234567890123456'\n"
            "\toption address '10.64.12.34/32,fc00:bbbb:bbbb:bb01::1:c22/128'\n"
            "\toption private_key '" + key_text(60, 'm') + "'\n"
            "\toption public_key '" + key_text(60, 'n') + "'\n\n";
    text += "config groups 'group_61'\n\toption group_name 'AzireVPN'\n\toption group_type '1'\n"
            "\toption auth_type '1'\n\n";
    for (int group = 1; group <= shape.groups; ++group) {
        text += "config groups 'group_" + std::to_string(group) + "'\n";
        text += "\toption group_name 'Group " + std::to_string(group) + "'\n";
        text += "\toption group_type '2'\n\toption auth_type '0'\n\n";
    }
    // Rules are numbered above the random draw's range (1 to 10000): with
    // two rules a peer, 5000 peers would otherwise leave add_route no number.
    int rule = 10001;
    for (int index = 0; index < shape.peers; ++index) {
        const int peer = shape.first_peer_number + index;
        const std::string number = std::to_string(peer);
        const int group = index % shape.groups + 1;
        text += "config peers 'peer_" + number + "'\n";
        text += "\toption group_id '" + std::to_string(group) + "'\n";
        text += "\toption name 'se-sto-wg-" + number + "'\n";
        text += "\toption address_v4 '10.64." + std::to_string(index / 250 % 250) + "." +
                std::to_string(index % 250 + 2) + "/32'\n";
        text += "\toption address_v6 'fc00:bbbb:bbbb:bb01::" + number + "/128'\n";
        text += "\toption private_key '" + key_text(peer, 'p') + "'\n";
        text += "\toption public_key '" + key_text(peer, 'k') + "'\n";
        text += "\toption end_point '185.213.154." + std::to_string(index % 250) + ":51820'\n";
        text += "\toption allowed_ips '0.0.0.0/0,::/0'\n";
        text += "\toption dns '10.64.0.1'\n";
        text += "\toption persistent_keepalive '25'\n\toption mtu '1380'\n";
        text += "\toption ipv6_enable '1'\n\toption presharedkey_enable '0'\n";
        text += "\toption local_access '0'\n\toption masq '1'\n\n";
        for (int r = 0; r < shape.rules_per_peer; ++r, ++rule) {
            text += "config route_rules 'rule_" + std::to_string(rule) + "'\n";
            text += "\toption peer_id '" + number + "'\n\toption route_flag '4'\n";
            text += "\toption dest '10." + std::to_string(r) + "." + std::to_string(index % 250) +
                    ".0'\n\toption mask '24'\n";
            text += "\toption gateway '10.64.0.1'\n\toption metric '" + std::to_string(10 + r) +
                    "'\n\toption scope 'global'\n\n";
        }
    }
    return text;
}

BenchRoot::BenchRoot(const PackageShape &shape) : package_(generate_package(shape))
{
    char pattern[] = "/tmp/wgc-bench-XXXXXX";
    if (!mkdtemp(pattern))
        throw std::runtime_error("mkdtemp");
    root_ = pattern;
    run("cp -a '" + source_path("files") + "/.' '" + root_ + "/'");
    run("cp -a '" + source_path("tests/fixtures/root") + "/.' '" + root_ + "/'");
    run("cp -a '" + source_path("tests/fakes/root") + "/.' '" + root_ + "/'");
    run("mkdir -p '" + root_ + "/tmp' '" + root_ + "/usr/bin' '" + root_ +
        "/etc/wireguard/token' '" + root_ + "/fake/ubus'");
    run("ln -sf \"$(command -v wg)\" '" + root_ + "/usr/bin/wg'");
    // Fake ip and ubus first on PATH, as in the tests.
    const char *path = std::getenv("PATH");
    path_env_ = source_path("tests/fakes/bin") + ":" + (path ? path : "/usr/bin:/bin");
    network_ = read_file(root_ + "/etc/config/network");
    firewall_ = read_file(root_ + "/etc/config/firewall");
    restore_package();
    write("/fake/ubus/network.interface.wgclient.status",
          R"({"up":true,"l3_device":"lo","ipv4-address":[{"address":"10.64.0.2","mask":32}]})");
}

BenchRoot::~BenchRoot()
{
    if (!root_.empty())
        nftw(root_.c_str(), remove_entry, 32, FTW_DEPTH | FTW_PHYS);
}

void BenchRoot::enter() const
{
    setenv("WG_CLIENT_ROOT", root_.c_str(), 1);
    setenv("PATH", path_env_.c_str(), 1);
}

void BenchRoot::restore_package() const
{
    write("/etc/config/wireguard", package_);
    write("/etc/config/network", network_);
    write("/etc/config/firewall", firewall_);
}

void BenchRoot::write(const std::string &system_path, const std::string &content) const
{
    const std::string full = path(system_path);
    int fd = ::open(full.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        throw std::runtime_error("open " + full);
    if (::write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size()))
        throw std::runtime_error("write " + full);
    ::close(fd);
}

} // namespace bench
