// c_text.h - texts into and out of the fixed-width fields of the exported
// C records.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

namespace wg::exports {

// The text cut to the field, NUL-terminated.
template <std::size_t Width>
void copy_text(char (&field)[Width], const std::string &text)
{
    const std::size_t length = std::min(text.size(), Width - 1);
    std::memcpy(field, text.data(), length);
    field[length] = '\0';
}

// The field's text, up to its NUL or its end.
template <std::size_t Width>
std::string field_text(const char (&field)[Width])
{
    return std::string(field, strnlen(field, Width));
}

} // namespace wg::exports
