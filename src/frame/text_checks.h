// text_checks.h - whether text can be stored and read back whole: a line
// end breaks a UCI line, other control characters are never names or values.
#pragma once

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

} // namespace wg
