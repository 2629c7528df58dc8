// generated_package.cpp - writing the large package.
#include "robustness/generated_package.h"

#include <cstdio>

namespace robustness {
namespace {

// 44 characters in WireGuard's base64 form, distinct per peer.
std::string key_text(int seed, char tag)
{
    // One tag, 41 zero-padded digits and "Q=" make 44 characters, and the 45th byte holds the
    // terminating NUL.
    char key[45];
    std::snprintf(key, sizeof key, "%c%041dQ=", tag, seed);
    return key;
}

// The value goes between single quotes unescaped, so it must not contain a quote itself.
void option(std::string &text, const char *name, const std::string &value)
{
    text += "\toption ";
    text += name;
    text += " '" + value + "'\n";
}

} // namespace

// Every value comes from the loop counters, so equal sizes give identical text. With no peers,
// only the global and group sections remain.
std::string generated_package(const PackageSize &size)
{
    // Both provider addresses are loopback, so requests to them stay on this machine.
    std::string text = "\nconfig global 'global'\n\toption global_proxy '0'\n"
                        "\toption azirevpn_api 'http://127.0.0.1:9'\n"
                        "\toption mullvad_api 'http://127.0.0.1:9'\n"
                        "\toption mullvad_dns '10.64.0.1'\n\n";
    // Room for a peer and its rule together, so the string seldom has to move while it grows to
    // megabytes.
    text.reserve(static_cast<std::size_t>(size.peers) * 700);
    for (int group = 1; group <= size.groups; ++group) {
        text += "config groups 'group_" + std::to_string(group) + "'\n";
        option(text, "group_name", "Group " + std::to_string(group));
        option(text, "group_type", "2");
        option(text, "auth_type", "0");
        text += "\n";
    }
    for (int peer = 1; peer <= size.peers; ++peer) {
        const std::string number = std::to_string(peer);
        text += "config peers 'peer_" + number + "'\n";
        // With 50 groups, peer 49 lands in group 50 and peer 50 in group 1; groups must not be
        // zero.
        option(text, "group_id", std::to_string(peer % size.groups + 1));
        option(text, "name", "se-sto-wg-" + number);
        option(text, "address_v4", "10.64." + std::to_string(peer / 250 % 250) + "." +
                                       std::to_string(peer % 250 + 2) + "/32");
        // The decimal number stands as one hexadecimal group, which holds four digits, so this
        // suits peers up to 9999.
        option(text, "address_v6", "fc00:bbbb:bbbb:bb01::" + number + "/128");
        option(text, "private_key", key_text(peer, 'p'));
        option(text, "public_key", key_text(peer, 'k'));
        option(text, "end_point", "185.213.154." + std::to_string(peer % 250) + ":51820");
        option(text, "allowed_ips", "0.0.0.0/0,::/0");
        option(text, "dns", "10.64.0.1");
        option(text, "persistent_keepalive", "25");
        option(text, "presharedkey_enable", "0");
        option(text, "local_access", "0");
        option(text, "masq", "1");
        text += "\n";
    }
    for (int rule = 1; rule <= size.peers; ++rule) {
        text += "config route_rules 'rule_" + std::to_string(rule) + "'\n";
        option(text, "peer_id", std::to_string(rule));
        option(text, "route_flag", "4");
        // Each rule has its own /24: rule 5000 gives 10.20.0.0.
        option(text, "dest", "10." + std::to_string(rule / 250 % 250) + "." +
                                 std::to_string(rule % 250) + ".0");
        option(text, "mask", "24");
        option(text, "scope", "link");
        text += "\n";
    }
    return text;
}

} // namespace robustness
