// utf8.h - the one reading of UTF-8 text: what the module answers in JSON,
// what an upload's name must be, and how bytes that are not text are shown.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace common {

// Length of the valid UTF-8 sequence starting at text[at], or 0 when the
// bytes there start none (a stray continuation, an overlong form, a
// surrogate, beyond U+10FFFF, or cut short).
std::size_t utf8_sequence_length(std::string_view text, std::size_t at);

bool is_utf8(std::string_view text);

// The text with every byte that starts no valid sequence replaced by
// `replacement`; valid text comes back unchanged.
std::string mend_utf8(std::string_view text, std::string_view replacement);

} // namespace common
