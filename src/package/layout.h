// layout.h - the `wireguard` package as the module keeps it: section names
// and paths, and numbers taken from section names.
#pragma once

#include <string>
#include <string_view>

#include "package/packages.h"

namespace wg::layout {

inline constexpr const char *package = packages::wireguard;
inline constexpr const char *package_file = "/etc/config/wireguard";

// Fixed files of one call, and the import's upload directory, which lives
// from one call to the next.
inline constexpr const char *batch_file = "/tmp/wg.uci.batch";
inline constexpr const char *mullvad_batch_file = "/tmp/mullvad.uci.batch";
inline constexpr const char *upload_dir = "/tmp/wg_upload";

inline constexpr std::string_view group_prefix = "group_";
inline constexpr std::string_view peer_prefix = "peer_";
inline constexpr std::string_view rule_prefix = "rule_";

inline constexpr const char *groups_type = "groups";
inline constexpr const char *peers_type = "peers";
inline constexpr const char *rules_type = "route_rules";
inline constexpr const char *providers_type = "providers";

// "wireguard.@peers" and friends, for the indexed calls.
inline constexpr const char *groups_path = "wireguard.@groups";
inline constexpr const char *peers_path = "wireguard.@peers";
inline constexpr const char *rules_path = "wireguard.@route_rules";
inline constexpr const char *providers_path = "wireguard.@providers";

std::string group_section(int number);  // "group_7"
std::string peer_section(int number);   // "peer_7"
std::string rule_section(int number);   // "rule_7"

// "wireguard.<section>" and "wireguard.<section>.<option>".
std::string section_path(std::string_view section);
std::string option_path(std::string_view section, std::string_view option);

// "FIRST_SECOND", the name of a peer a provider fill makes, cut to the
// 64 bytes it is made in.
std::string provider_peer_name(std::string_view first, std::string_view second);

// The number text of a section name: what follows the prefix, at most five
// characters; "" when the name does not start with the prefix.
std::string section_number_text(std::string_view section, std::string_view prefix);
// That text read as a number (0 when there is none).
int section_number(std::string_view section, std::string_view prefix);

} // namespace wg::layout
