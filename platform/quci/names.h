// names.h - what a UCI name may hold, and the names of anonymous sections.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace quci {

namespace detail {
constexpr std::array<bool, 256> make_name_chars()
{
    std::array<bool, 256> name_chars{};
    for (int c = 'a'; c <= 'z'; ++c)
        name_chars[static_cast<std::size_t>(c)] = true;
    for (int c = 'A'; c <= 'Z'; ++c)
        name_chars[static_cast<std::size_t>(c)] = true;
    for (int c = '0'; c <= '9'; ++c)
        name_chars[static_cast<std::size_t>(c)] = true;
    name_chars['_'] = true;
    return name_chars;
}
inline constexpr std::array<bool, 256> name_chars = make_name_chars();
} // namespace detail

// A letter, a digit or '_'.
inline bool is_name_char(char c)
{
    return detail::name_chars[static_cast<unsigned char>(c)];
}

// Section and option names: letters, digits and '_' only, not empty.
bool is_valid_name(std::string_view name);

// Section types as uci reads them: any printable ASCII but a blank
// ("bridge-vlan", "wifi-iface", "my.type"), not empty.
bool is_valid_type(std::string_view type);
// Types this store makes anew: also none of # ' " \ ; which a file can
// only hold quoted, and which scripts writing batch text would trip on.
bool is_creatable_type(std::string_view type);
// Whether a type must be quoted to read back (see is_creatable_type).
bool type_needs_quotes(std::string_view type);

// Package names are file names under /etc/config; platform packages use
// '-' too ("vpn-policy-routing"), so it is allowed besides the name
// characters, but never first. No '.', '/' or blank can get in.
bool is_valid_package_name(std::string_view name);

// 16-bit hash of a section type: the YYYY of an anonymous name, the same
// as uci's (djb2 of the type, its low 16 bits), so names match the tool's.
unsigned type_hash(std::string_view type);

// "cfgXXYYYY": XX the 1-based position among all sections in hex (two
// digits at least, more as it grows), YYYY the type hash (plus `bump` when
// that name is already taken by a named section).
std::string anonymous_name(std::size_t position, std::string_view type, unsigned bump = 0);

} // namespace quci
