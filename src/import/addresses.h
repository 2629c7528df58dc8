// addresses.h - the interface addresses of an imported file: at most one
// IPv4 and one IPv6 address, told apart by their form, never cut.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "frame/refusal.h"

namespace wg::import {

// The widths the peer's `address_v4` and `address_v6` are read with.
inline constexpr std::size_t address_v4_width = 32;
inline constexpr std::size_t address_v6_width = 128;

struct InterfaceAddresses {
    std::string v4;
    std::string v6;        // may be empty (an IPv4-only file)
    Verdict refusal;       // why the text gives no usable pair
};

// Splits the joined address text ("10.64.1.2/32, fc00::2/128") at its
// commas. An address holding ":" is the IPv6 one, any other the IPv4 one.
InterfaceAddresses split_addresses(std::string_view address_text);

} // namespace wg::import
