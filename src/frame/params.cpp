// params.cpp - typed readers of the params object.
#include "frame/params.h"

#include <climits>
#include <cstring>

#include "qx_utils.h"

namespace wg {

// Looks up members of the params object and converts each by its JSON type, without coercion. The
// typed readers go through this lookup, which gives null for a missing key and when the caller
// passed no object, so both cases read as absent. The jansson type checks accept that null, which
// is why the readers do not test for it. The returned value is borrowed from the object and must
// not be released.
json_t *Params::member(const char *key) const
{
    return object_ ? json_object_get(object_, key) : nullptr;
}

bool Params::has(const char *key) const { return member(key) != nullptr; }

bool Params::has_all(std::initializer_list<const char *> keys) const
{
    for (const char *key : keys)
        if (!has(key))
            return false;
    return true;
}

int Params::integer(const char *key) const
{
    // 4294967297 would become 1 if simply narrowed; here it gives 0. A caller that must tell 0
    // from a missing or unusable value needs has or wide_integer.
    const std::optional<long long> number = wide_integer(key);
    if (!number || *number < INT_MIN || *number > INT_MAX)
        return 0;
    return static_cast<int>(*number);
}

std::optional<long long> Params::wide_integer(const char *key) const
{
    json_t *value = member(key);
    // A real such as 5.0 is not a JSON integer and gives nullopt too.
    if (!json_is_integer(value))
        return std::nullopt;
    return json_integer_value(value);
}

bool Params::on(const char *key) const { return json_is_true(member(key)); }

std::optional<std::string> Params::text(const char *key) const
{
    json_t *value = member(key);
    if (!json_is_string(value))
        return std::nullopt;
    const char *text = json_string_value(value);
    const std::size_t length = json_string_length(value);
    // Code reading the text as a C string would stop at an inner NUL and see a different value
    // than the one stored.
    if (std::memchr(text, '\0', length))
        return std::nullopt;
    return std::string(text, length);
}

bool Params::empty_text(const char *key) const
{
    json_t *value = member(key);
    return json_is_string(value) && json_string_length(value) == 0;
}

std::vector<std::string> Params::text_list(const char *key) const
{
    std::vector<std::string> texts;
    json_t *list = member(key);
    // json_array_size is 0 for null or a value that is not an array, so such a member gives an
    // empty list.
    for (std::size_t index = 0; index < json_array_size(list); ++index) {
        json_t *element = json_array_get(list, index);
        if (json_is_string(element))
            texts.emplace_back(json_string_value(element));
    }
    return texts;
}

bool Params::risky() const { return is_rce_risk(object_) != 0; }

std::optional<std::string> checked_name(const std::string &name)
{
    constexpr int longest_name = 64;
    // The length is checked before trimming, so surrounding blanks count towards the limit.
    if (check_string_length(name.c_str(), longest_name))
        return std::nullopt;
    // trim_string is handed a writable buffer, so it gets a copy and name stays as it was.
    std::string copy = name;
    std::string trimmed = trim_string(copy.data());
    if (trimmed.empty())
        return std::nullopt;
    return trimmed;
}

} // namespace wg
