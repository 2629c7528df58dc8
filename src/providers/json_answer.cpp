// json_answer.cpp - parsing answers and reading their members.
#include "providers/json_answer.h"

#include "frame/text_checks.h"

#include <cstdio>

namespace wg::providers {

common::JsonPtr parse_json(std::string_view text)
{
    // The length goes with the pointer because a string_view need not end in a NUL. With flags 0
    // jansson accepts only an object or an array at the top, so a bare number or string gives null
    // too.
    json_error_t error;
    common::JsonPtr document(json_loadb(text.data(), text.size(), 0, &error));
    if (!document)
        std::fprintf(stderr, "error: on line %d: %s\n", error.line, error.text);
    return document;
}

bool is_plain_text(std::string_view text)
{
    return !holds_control_character(text);
}

std::string quoted_text(std::string_view text)
{
    constexpr std::size_t longest = 100;
    std::string shown = is_plain_text(text) ? std::string(text) : "...";
    // The limit counts the bytes of the text alone: 130 bytes become 100 plus "...", 105 with the
    // quotes.
    if (shown.size() > longest)
        shown = shown.substr(0, longest) + "...";
    return "\"" + shown + "\"";
}

std::optional<std::string> text_member(json_t *object, const char *key)
{
    // jansson answers null for a null object or an absent key, and the type check then fails, so
    // callers may pass a document that did not parse.
    json_t *member = json_object_get(object, key);
    if (!json_is_string(member))
        return std::nullopt;
    std::string text(json_string_value(member), json_string_length(member));
    if (!is_plain_text(text))
        return std::nullopt;
    return text;
}

json_t *array_member(json_t *object, const char *key)
{
    // The pointer is borrowed from object: it must not be released and is valid only while the
    // document lives.
    json_t *member = json_object_get(object, key);
    return json_is_array(member) ? member : nullptr;
}

} // namespace wg::providers
