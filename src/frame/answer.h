// answer_text.h - store texts put into JSON answers. The store holds bytes;
// an answer must hold UTF-8, or the member would be dropped.
#pragma once

#include <string_view>

#include <jansson.h>

namespace wg {

// A JSON string of the text; a byte that is not part of valid UTF-8 (a
// name in a legacy encoding, a character cut by a read width) becomes
// U+FFFD instead of the whole member going missing.
json_t *answer_text(std::string_view text);

// Sets key to answer_text(text).
void set_answer_text(json_t *object, const char *key, std::string_view text);

} // namespace wg
