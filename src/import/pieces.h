// pieces.h - cutting a text at separator characters into a bounded number
// of trimmed, non-empty pieces: how a "key = value" line is split.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace wg::import {

// One run of text between separators, with its trimmed part.
struct Token {
    std::size_t begin = 0, end = 0;      // the trimmed piece: text[begin, end)
    std::size_t separator = 0;           // where the run ended: a separator, or the text's end
    bool kept = false;                   // the piece is not empty and counts
};

// The runs of text between separator characters, in order, up to the one
// that brings the kept pieces to max; runs of separators count as one, and
// a run that trims (isspace) to nothing is not kept and does not count.
// The rest of the text is not looked at: "Key = abc=" with "=" and 2 gives
// "Key" and "abc".
std::vector<Token> split_tokens(std::string_view text, std::string_view separators,
                                std::size_t max);

// The kept pieces of split_tokens.
std::vector<std::string_view> split_pieces(std::string_view text, std::string_view separators,
                                           std::size_t max);

} // namespace wg::import
