// robust_root.h - what the robustness suites share: a sandbox whose
// packages are ours (provider endpoints on a local port that refuses every
// connection), a quick way to put them back between calls, and the checks
// that a package file is whole and readable.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "support/closed_port.h"
#include "support/sandbox.h"

namespace robustness {

// The three packages a writer may change.
inline const char *const package_names[] = {"wireguard", "network", "firewall"};
using PackageFiles = std::map<std::string, std::string>;  // name -> bytes

using testing_support::ClosedPort;

// The wireguard package the tables start from (robustness/wireguard, which
// the method fuzz target starts from too): user groups 1 and 2, the Mullvad
// group 60 and the AzireVPN group 61, providers with and without their
// group, peers 1 and 2 in group 1, peer 3 in group 60, peer 4 in group 2,
// two route rules of peer 1.
std::string base_wireguard(const std::string &provider_url);
// The fixture's network package with the tunnel enabled on peer_1.
std::string base_network(const testing_support::Sandbox &sandbox);
// A relay list of one Swedish relay, and an acceptable .conf file.
extern const char *const relay_list_json;
extern const char *const peer_conf;

PackageFiles read_packages(const testing_support::Sandbox &sandbox);
// Names of the packages whose bytes differ (the files are too long to print).
std::vector<std::string> changed_packages(const PackageFiles &before, const PackageFiles &after);
void write_packages(const testing_support::Sandbox &sandbox, const PackageFiles &files);

// True when the store loads the package (an empty package file included):
// one that does not would make every method that needs it answer 31.
bool store_reads(const std::string &package);

// `quci show PACKAGE` lines ("wireguard.peer_1.name='home'"), for reading
// back exactly which sections and options a call left.
std::vector<std::string> show_lines(const testing_support::Sandbox &sandbox,
                                    const std::string &package);

} // namespace robustness
