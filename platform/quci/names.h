// names.h - what a UCI name may hold, and the names of anonymous sections.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quci {

// Types, sections and options: letters, digits and '_' only, not empty.
bool is_valid_name(std::string_view name);

// Package names are file names under /etc/config; platform packages use
// '-' too ("vpn-policy-routing"), so it is allowed besides the name
// characters, but never first. No '.', '/' or blank can get in.
bool is_valid_package_name(std::string_view name);

// 16-bit hash of a section type: the YYYY of an anonymous name.
unsigned type_hash(std::string_view type);

// "cfgXXYYYY": XX the 1-based position among all sections in hex (two
// digits at least, more as it grows), YYYY the type hash (plus `bump` when
// that name is already taken by a named section).
std::string anonymous_name(std::size_t position, std::string_view type, unsigned bump = 0);

} // namespace quci
