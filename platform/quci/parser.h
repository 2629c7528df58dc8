// parser.h - UCI text to a package model.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "lexer.h"
#include "model.h"

namespace quci {

// The package named `package_name` as the text describes it, or why not.
// On any error nothing of the text is kept.
std::variant<Package, ParseError> parse_package(std::string_view text, std::string package_name);

// The same for `text` with `more` read on after it as one file, where
// `more` starts at a line start (see append.h for what makes that so);
// `error_in_more` tells which of the two an error is in.
std::variant<Package, ParseError> parse_package(std::string_view text, std::string_view more,
                                                std::string package_name, bool &error_in_more);

// "Parse error (REASON) at line L, byte B", as the uci tool words it.
std::string describe(const ParseError &error);

} // namespace quci
