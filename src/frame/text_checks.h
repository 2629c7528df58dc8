// text_checks.h - whether text can be stored and read back whole: a line
// end breaks a UCI line, other control characters are never names or
// values; and text without its surrounding blanks.
#pragma once

#include <cctype>
#include <string_view>

namespace wg {

// Any ASCII control character (DEL included); with tab_allowed the tab
// passes, which quoted UCI text carries as it is.
inline bool holds_control_character(std::string_view text, bool tab_allowed = false)
{
    for (unsigned char c : text)
        if ((c < 0x20 && !(tab_allowed && c == '\t')) || c == 0x7f)
            return true;
    return false;
}

// The text without the white space (isspace) at either end.
inline std::string_view trimmed(std::string_view text)
{
    const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

// The text without the blanks (spaces and tabs) at either end.
inline std::string_view without_blanks(std::string_view text)
{
    const std::size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string_view::npos)
        return {};
    return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

} // namespace wg
