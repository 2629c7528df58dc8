// input_checks.cpp - checks of caller text before it is stored or passed on.
#include <cctype>
#include <cstring>

#include "qx_utils.h"

namespace {

// Characters that change what a shell line does, plus every control
// character (line ends included): such text is unfit to store or pass on.
bool is_risky_byte(unsigned char c)
{
    switch (c) {
    case '`': case '$': case ';': case '|': case '&': case '<': case '>':
        return true;
    default:
        return c < 0x20 || c == 0x7f;
    }
}

bool is_risky_text(const char *text, size_t length)
{
    for (size_t i = 0; i < length; ++i)
        if (is_risky_byte(static_cast<unsigned char>(text[i])))
            return true;
    return false;
}

bool is_risky_json(json_t *value, int depth)
{
    // jansson's own parser caps nesting; this guards hand-built objects.
    if (depth > 64)
        return true;
    if (json_is_string(value))
        return is_risky_text(json_string_value(value), json_string_length(value));
    if (json_is_object(value)) {
        const char *key;
        json_t *member;
        json_object_foreach(value, key, member) {
            if (is_risky_text(key, std::strlen(key)) || is_risky_json(member, depth + 1))
                return true;
        }
        return false;
    }
    if (json_is_array(value)) {
        size_t index;
        json_t *item;
        json_array_foreach(value, index, item) {
            if (is_risky_json(item, depth + 1))
                return true;
        }
    }
    return false;
}

} // namespace

extern "C" int is_rce_risk(json_t *params)
{
    return params && is_risky_json(params, 0) ? 1 : 0;
}

extern "C" int check_string_length(const char *text, int max_len)
{
    if (!text || max_len < 0)
        return 1;
    return std::strlen(text) > static_cast<size_t>(max_len) ? 1 : 0;
}

extern "C" char *trim_string(char *text)
{
    if (!text)
        return nullptr;
    while (std::isspace(static_cast<unsigned char>(*text)))
        ++text;
    size_t length = std::strlen(text);
    while (length > 0 && std::isspace(static_cast<unsigned char>(text[length - 1])))
        --length;
    text[length] = '\0';
    return text;
}
