// params.cpp - typed readers of the params object.
#include "frame/params.h"

#include <climits>
#include <cstring>

namespace wg {

bool has_param(json_t *params, const char *key)
{
    return json_is_object(params) && json_object_get(params, key) != nullptr;
}

int int_param(json_t *params, const char *key)
{
    json_t *value = json_is_object(params) ? json_object_get(params, key) : nullptr;
    if (!json_is_integer(value))
        return 0;
    json_int_t number = json_integer_value(value);
    if (number < INT_MIN || number > INT_MAX)
        return 0;
    return static_cast<int>(number);
}

bool bool_param(json_t *params, const char *key)
{
    return json_is_object(params) && json_is_true(json_object_get(params, key));
}

std::optional<std::string> text_param(json_t *params, const char *key)
{
    json_t *value = json_is_object(params) ? json_object_get(params, key) : nullptr;
    if (!json_is_string(value))
        return std::nullopt;
    const char *text = json_string_value(value);
    size_t length = json_string_length(value);
    if (std::memchr(text, '\0', length))
        return std::nullopt;
    return std::string(text, length);
}

bool has_all(json_t *params, std::initializer_list<const char *> keys)
{
    for (const char *key : keys)
        if (!has_param(params, key))
            return false;
    return true;
}

} // namespace wg
