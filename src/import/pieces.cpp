// pieces.cpp - the bounded splitter.
#include "import/pieces.h"

#include <cctype>

namespace wg::import {
namespace {

// Cuts a text into runs between separators and trims each by moving offsets, so no characters are
// copied. One function records every run it passes, blank ones included, and the other reduces
// that to views of the kept pieces, which stay usable only as long as the caller's text.
bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

} // namespace

std::vector<Token> split_tokens(std::string_view text, std::string_view separators,
                                std::size_t max)
{
    std::vector<Token> tokens;
    std::size_t kept = 0;
    std::size_t at = 0;
    while (kept < max) {
        at = text.find_first_not_of(separators, at);
        if (at == std::string_view::npos)
            break;
        Token token;
        // The last run has no separator after it; npos is then lowered to the text's size.
        token.separator = std::min(text.find_first_of(separators, at), text.size());
        token.begin = at;
        token.end = token.separator;
        while (token.begin < token.end && is_space(text[token.begin]))
            ++token.begin;
        while (token.end > token.begin && is_space(text[token.end - 1]))
            --token.end;
        token.kept = token.end > token.begin;
        // Only kept runs use up max, so the result can hold more than max tokens: "a= =b" with "="
        // and 2 gives three.
        kept += token.kept ? 1 : 0;
        tokens.push_back(token);
        at = token.separator;
    }
    return tokens;
}

std::vector<std::string_view> split_pieces(std::string_view text, std::string_view separators,
                                           std::size_t max)
{
    std::vector<std::string_view> pieces;
    for (const Token &token : split_tokens(text, separators, max))
        if (token.kept)
            pieces.push_back(text.substr(token.begin, token.end - token.begin));
    return pieces;
}

} // namespace wg::import
