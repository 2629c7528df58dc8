// names.cpp - name rules and anonymous section names.
#include "names.h"

#include <cstdint>
#include <cstdio>

namespace quci {

bool is_valid_name(std::string_view name)
{
    if (name.empty())
        return false;
    for (char c : name)
        if (!is_name_char(c))
            return false;
    return true;
}

bool is_valid_type(std::string_view type)
{
    if (type.empty())
        return false;
    // Bytes from 0x80 up come out above '~' here, so UTF-8 text is refused along with blanks and
    // control characters.
    for (unsigned char c : type)
        if (c <= ' ' || c > '~')
            return false;
    return true;
}

bool type_needs_quotes(std::string_view type)
{
    return type.find_first_of("#'\"\\;") != std::string_view::npos;
}

bool is_creatable_type(std::string_view type)
{
    return is_valid_type(type) && !type_needs_quotes(type);
}

bool is_valid_package_name(std::string_view name)
{
    if (name.empty() || name.front() == '-')
        return false;
    for (char c : name)
        if (!is_name_char(c) && c != '-')
            return false;
    return true;
}

unsigned type_hash(std::string_view type)
{
    std::uint32_t hash = 5381;
    // Unsigned bytes keep the hash independent of whether char is signed. For "a": 5381 * 33 + 97
    // = 177670, whose low 16 bits are 0xb606.
    for (unsigned char c : type)
        hash = hash * 33 + c;
    return hash & 0xffff;
}

std::string anonymous_name(std::size_t position, std::string_view type, unsigned bump)
{
    char text[40];
    // The sum is masked again after adding `bump`, so it wraps from ffff to 0000 and stays four
    // digits. Position 1 with type "a" gives "cfg01b606".
    std::snprintf(text, sizeof text, "cfg%02zx%04x", position, (type_hash(type) + bump) & 0xffff);
    return text;
}

} // namespace quci
