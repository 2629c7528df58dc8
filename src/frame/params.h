// params.h - reading the caller's params object. Presence is a key lookup
// whatever the value's type; values are read without a type check.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>

#include <jansson.h>

namespace wg {

bool has_param(json_t *params, const char *key);

// A JSON integer within the int32 range; anything else reads as 0 (a value
// beyond the range must not wrap into another peer or group number).
int int_param(json_t *params, const char *key);

// On only for JSON true.
bool bool_param(json_t *params, const char *key);

// A JSON string without NUL bytes; nullopt for anything else, so a number
// or an object where text is needed is never stored as text.
std::optional<std::string> text_param(json_t *params, const char *key);

// True when every key is present; the check runs in the given order.
bool has_all(json_t *params, std::initializer_list<const char *> keys);

} // namespace wg
