// generated_package.cpp - writing the large package.
#include "support/generated_package.h"

#include <cstdio>

namespace testing_support {
namespace {

// Builds a large wireguard package as one string: the global section, two provider groups, the
// user groups, then each peer followed by its route rules. Names, addresses and keys are all
// computed from counters and the shape, with no randomness, so equal shapes give equal text.
std::string key_text(int seed, char tag)
{
    // 44 characters in WireGuard's base64 form; unique enough per peer.
    char key[45];
    // One tag, 41 zero-padded digits and "A=" make 44 characters, and the terminator fills the
    // 45th place. Seed 60 with tag 'm' gives m, 39 zeros, 60, A=.
    std::snprintf(key, sizeof key, "%c%041dA=", tag, seed);
    return key;
}

} // namespace

std::string generated_package(const PackageShape &shape)
{
    std::string text;
    // An estimate of the final size to spare regrowth while appending; a low one costs only time.
    // The cast comes first so the product is computed in size_t.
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
    // Runs on across peers and is never reset, so rule names stay unique: by default the first
    // peer gets 10001 and 10002, the second starts at 10003.
    int rule = shape.first_rule_number;
    for (int index = 0; index < shape.peers; ++index) {
        const int peer = shape.first_peer_number + index;
        const std::string number = std::to_string(peer);
        // The group count is a divisor, so it must not be 0 when there are peers. With 50 groups,
        // index 49 falls in group 50 and index 50 in group 1 again.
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

} // namespace testing_support
