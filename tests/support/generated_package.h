// generated_package.h - a large wireguard package in the store's own
// written form, for the benchmarks and the suites that need megabytes: a
// Mullvad and an AzireVPN group, user groups, peers with their route rules.
#pragma once

#include <string>

namespace testing_support {

struct PackageShape {
    int peers = 1000;
    int groups = 50;            // user groups group_1 .. group_N; the k-th peer (from 0) is in group k % N + 1
    int rules_per_peer = 2;
    int first_peer_number = 1;  // peers are numbered upward from here
    // Rules are numbered upward from here. Above the random draw's range (1
    // to 10000) by default: with two rules a peer, 5000 peers would
    // otherwise leave add_route no number.
    int first_rule_number = 10001;
    std::string provider_api;   // base address of the provider endpoints; "" keeps the providers' own
};

std::string generated_package(const PackageShape &shape);

} // namespace testing_support
