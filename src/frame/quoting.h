// quoting.h - quoting of text for shell lines and UCI batch text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace wg {

// Every single quote written as '\'' , the rest unchanged: the text then
// reads back whole between single quotes, in a shell line or in UCI text.
std::string escape_quotes(std::string_view text);

// The text between single quotes: one shell word whatever it holds.
std::string shell_quote(std::string_view text);

// True when the escaped form of text and its NUL fit within size bytes, the
// buffer a caller would otherwise cut it into. Callers refuse a value that
// does not fit instead of using a cut one.
bool escaped_fits(std::string_view text, std::size_t size);

} // namespace wg
