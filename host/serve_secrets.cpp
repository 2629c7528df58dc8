// serve_secrets.cpp - removing and refilling stored provider passwords.
#include "serve_secrets.h"

#include <cstdint>
#include <cstring>
#include <limits>

namespace host {
namespace {

// Takes provider passwords out of JSON answers and puts one back into a request that asks for it.
// drop_stored_passwords edits a whole answer tree in place. fill_stored_password checks the
// arguments with is_refill, then searches the config list for the same group and username; with no
// match the arguments keep their empty password. The list must reach it with its passwords still
// in it.
constexpr const char *password_member = "password";

// The module reads a group number outside int32 as 0, a group no section
// has; such a number refills nothing.
bool group_number_of(json_t *value, json_int_t &number)
{
    if (!json_is_integer(value))
        return false;
    number = json_integer_value(value);
    return number >= std::numeric_limits<std::int32_t>::min() &&
           number <= std::numeric_limits<std::int32_t>::max();
}

// JSON text may hold NUL bytes, so lengths are compared first, then raw bytes; a missing or
// non-text value equals nothing.
bool same_text(json_t *a, json_t *b)
{
    return json_is_string(a) && json_is_string(b) &&
           json_string_length(a) == json_string_length(b) &&
           std::memcmp(json_string_value(a), json_string_value(b), json_string_length(a)) == 0;
}

} // namespace

void drop_stored_passwords(json_t *answer)
{
    if (json_is_object(answer)) {
        // Removed before the walk, whatever its type, so the loop does not alter the object it
        // iterates over.
        json_object_del(answer, password_member);
        const char *key;
        json_t *value;
        json_object_foreach(answer, key, value) {
            drop_stored_passwords(value);
        }
    } else if (json_is_array(answer)) {
        std::size_t index;
        json_t *value;
        json_array_foreach(answer, index, value) {
            drop_stored_passwords(value);
        }
    }
}

bool is_refill(json_t *arguments)
{
    json_int_t group = 0;
    json_t *password = json_object_get(arguments, password_member);
    return group_number_of(json_object_get(arguments, "group_id"), group) &&
           json_is_string(json_object_get(arguments, "username")) && json_is_string(password) &&
           json_string_length(password) == 0;
}

void fill_stored_password(json_t *arguments, json_t *all_config_list)
{
    json_int_t group = 0;
    if (!is_refill(arguments) || !group_number_of(json_object_get(arguments, "group_id"), group))
        return;
    std::size_t index;
    json_t *listed;
    json_array_foreach(json_object_get(all_config_list, "config_list"), index, listed) {
        json_t *stored = json_object_get(listed, password_member);
        json_t *username = json_object_get(listed, "username");
        if (json_integer_value(json_object_get(listed, "group_id")) != group ||
            !same_text(username, json_object_get(arguments, "username")) ||
            !json_is_string(stored) || json_string_length(stored) == 0)
            continue;
        // json_object_set takes its own reference, so the arguments keep the text after the list
        // is released.
        json_object_set(arguments, password_member, stored);
        return;
    }
}

} // namespace host
