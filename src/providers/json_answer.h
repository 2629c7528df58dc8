// json_answer.h - provider answers and the cached relay list as JSON: the
// parse with its one error message, and the typed reads every answer
// reader is built from.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <jansson.h>

#include "common/json_ptr.h"

namespace wg::providers {

// The parsed text; null when it is not JSON, after writing
// "error: on line %d: %s\n" with the parser's line and text to stderr.
common::JsonPtr parse_json(std::string_view text);

// True when text holds no ASCII control character (a line end among them):
// such a text could not be stored or written into batch text as it is.
// Bytes beyond ASCII ("Malmö") are text like any other.
bool is_plain_text(std::string_view text);

// A text from an answer as a detail shows it: between double quotes, cut
// after 100 bytes, "..." for one that is not plain text.
std::string quoted_text(std::string_view text);

// The member as text when it is a JSON string that is plain text.
std::optional<std::string> text_member(json_t *object, const char *key);

// The member when it is a JSON array (null otherwise).
json_t *array_member(json_t *object, const char *key);

} // namespace wg::providers
