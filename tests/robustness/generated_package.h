// generated_package.h - a large wireguard package in the store's own
// written form: many peers in user groups, each with a route rule, so a
// writer has a file of megabytes to replace.
#pragma once

#include <string>

namespace robustness {

struct PackageSize {
    int peers = 5000;
    int groups = 50;     // user groups group_1 .. group_N; peer k is in group k % N + 1
};

// Peers are peer_1 .. peer_N, rules rule_1 .. rule_N (rule k belongs to peer k).
std::string generated_package(const PackageSize &size);

} // namespace robustness
