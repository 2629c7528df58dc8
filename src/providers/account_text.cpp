// account_text.cpp - undoing the quote escaping of account texts.
#include "providers/account_text.h"

namespace wg::providers {

// Scans left to right, turning each four-character escape into one quote and copying other
// characters singly: the six characters a'\''b come back as a'b, and empty text stays empty.
std::string unescape_quotes(std::string_view escaped)
{
    constexpr std::string_view quote_form = "'\\''";
    std::string text;
    text.reserve(escaped.size());
    for (std::size_t at = 0; at < escaped.size();) {
        if (escaped.substr(at, quote_form.size()) == quote_form) {
            text.push_back('\'');
            at += quote_form.size();
        } else {
            text.push_back(escaped[at++]);
        }
    }
    return text;
}

} // namespace wg::providers
