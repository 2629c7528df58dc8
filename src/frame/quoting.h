// quoting.h - quoting of text for shell lines and UCI batch text, and the
// cut forms the exported quoting functions write into callers' buffers.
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

// escape_quotes cut to fit size bytes with a NUL. A quote is written whole
// or not at all: a cut four-character form would leave the quoting open
// and change what the rest of the line means.
std::string escape_quotes_within(std::string_view text, std::size_t size);

// A backslash before every space, "(" and ")".
std::string backslash_quoted(std::string_view text);

// A backslash before every double quote, backslash and back-quote, cut to
// fit size bytes with a NUL; a quoted character is kept whole or left out.
std::string increase_escaped_within(std::string_view text, std::size_t size);

// "'ROOT/PATH' ARGUMENTS >/dev/null 2>&1": a program at a fixed path under
// the root, quoted so that a root holding blanks or quotes still names it,
// with its output discarded.
std::string quiet_command(std::string_view system_path, std::string_view arguments = {});

} // namespace wg
