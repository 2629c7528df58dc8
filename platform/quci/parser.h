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

// "Parse error (REASON) at line L, byte B", as the uci tool words it.
std::string describe(const ParseError &error);

} // namespace quci
