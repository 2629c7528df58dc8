// params.h - the caller's params object, read once at a method's edge.
// Presence is a key lookup whatever the value's type; values are read
// without a type check, each kind by its own rule.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include <jansson.h>

namespace wg {

class Params {
public:
    explicit Params(json_t *object) : object_(json_is_object(object) ? object : nullptr) {}

    bool has(const char *key) const;
    // True when every key is present; the check runs in the given order.
    bool has_all(std::initializer_list<const char *> keys) const;

    // A JSON integer within the int32 range; anything else reads as 0 (a
    // value beyond the range must not wrap into another peer or group number).
    int integer(const char *key) const;
    // A JSON integer as it stands, whatever its size; nullopt for any other type.
    std::optional<long long> wide_integer(const char *key) const;
    // On only for JSON true.
    bool on(const char *key) const;
    // A JSON string without NUL bytes; nullopt for anything else, so a number
    // or an object where text is needed is never stored as text.
    std::optional<std::string> text(const char *key) const;
    // True for a JSON string of no characters.
    bool empty_text(const char *key) const;
    // The strings of a JSON array, each up to its first NUL; other elements
    // are passed over.
    std::vector<std::string> text_list(const char *key) const;

    // What is_rce_risk says of the whole object: text that could change a
    // command line somewhere in it.
    bool risky() const;

private:
    json_t *member(const char *key) const;

    json_t *object_;
};

// The name check of a peer name or a group's stored name: at most 64 bytes
// (check_string_length), not empty once trimmed (trim_string). The trimmed
// name, or nullopt when it fails.
std::optional<std::string> checked_name(const std::string &name);

} // namespace wg
