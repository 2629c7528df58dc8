// conf_parser.h - the WireGuard configuration file parser: the file's text
// in, what it gives and whether it is acceptable out, with the first fault
// that makes it not.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "frame/refusal.h"

namespace wg::import {

// The keys the parser knows, in the order of the exported record's
// presence flags.
enum class ConfigKey {
    private_key,
    address,
    dns,
    public_key,
    allowed_ips,
    endpoint,
    listen_port,
    preshared_key,
    mtu,
    persistent_keepalive,
};
inline constexpr std::size_t config_key_count = 10;

// The texts' widths, their NUL included: a value that does not fit is never
// cut, the file is then not acceptable.
inline constexpr std::size_t key_text_width = 64;   // the three keys
inline constexpr std::size_t list_text_width = 256; // address, dns, endpoint
// The WireGuard apps' "exclude private IPs" list alone is over 400 bytes;
// the package keeps a peer's networks up to this.
inline constexpr std::size_t allowed_ips_width = 4096;
inline constexpr std::size_t number_text_width = 8; // listen port, MTU, keepalive

// The values as the file gives them: the keys with their final "=",
// Address and DNS lines joined by ", ", AllowedIPs lines by ",", the last
// line of each other key.
struct ConfigValues {
    std::string private_key, public_key, preshared_key;
    std::string address, dns, allowed_ips;
    std::string endpoint, listen_port, mtu, persistent_keepalive;
};

struct ParsedConfig {
    std::array<bool, config_key_count> seen{};  // by ConfigKey
    ConfigValues values;
    Verdict refusal;  // the first fault found; empty for an acceptable file

    bool acceptable() const { return !refusal; }
    bool has(ConfigKey key) const { return seen[static_cast<std::size_t>(key)]; }
};

// Key = value lines, section headers and comments, five required keys. The
// whole text is read even after a fault, so every presence flag holds.
ParsedConfig parse_config(std::string_view text);

} // namespace wg::import
