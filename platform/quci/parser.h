// parser.h - UCI text to a package model.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "lexer.h"
#include "model.h"

namespace quci {

// How the lines of a text are read: lines of the common forms whole at
// once, or every line word by word (the same reading, slower: it checks
// the other).
enum class Reading { whole_lines, word_by_word };

// The package named `package_name` as the bytes of its file describe it,
// or why not. On any error nothing of the text is kept. The package keeps
// the bytes: its texts are views of them.
std::variant<Package, ParseError> parse_package(FileBytes bytes, std::string package_name,
                                                Reading reading = Reading::whole_lines);
// The same for a copy of `text`.
std::variant<Package, ParseError> parse_package(std::string_view text, std::string package_name,
                                                Reading reading = Reading::whole_lines);

// The same for `text` with `more` read on after it as one file, where
// `more` starts at a line start (see append.h for what makes that so);
// `error_in_more` tells which of the two an error is in.
std::variant<Package, ParseError> parse_package(std::string_view text, std::string_view more,
                                                std::string package_name, bool &error_in_more);

// "Parse error (REASON) at line L, byte B", as the uci tool words it.
std::string describe(const ParseError &error);

} // namespace quci
