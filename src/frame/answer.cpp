// answer.cpp - building answers whose texts always hold.
#include "frame/answer.h"

#include <string>

#include "common/utf8.h"
#include "frame/numbers.h"

namespace wg {
namespace {

// Builds jansson values and hangs them on the object or array being answered. Text goes through
// answer_text, which tries the bytes as they are and mends them only when jansson refuses them.
// The setters of Answer pass new values to put, while shared_list adds a reference to a list that
// the caller keeps. A child object or list owns its value until it is released into a parent, and
// setters return their own object so that calls chain.
constexpr char replacement[] = "\xEF\xBF\xBD";

// A JSON string of the text, mended.
json_t *answer_text(std::string_view text)
{
    // json_stringn returns null for invalid UTF-8, so valid text is never copied for mending.
    if (json_t *value = json_stringn(text.data(), text.size()))
        return value;
    const std::string mended = common::mend_utf8(text, replacement);
    return json_stringn(mended.data(), mended.size());
}

} // namespace

void Answer::put(const char *key, json_t *value)
{
    // jansson takes over the reference to value even when the call fails, so nothing is released
    // here. A key already present gets the new value.
    json_object_set_new(object_, key, value);
}

Answer &Answer::text(const char *key, std::string_view value)
{
    put(key, answer_text(value));
    return *this;
}

Answer &Answer::text_if_set(const char *key, std::string_view value)
{
    return value.empty() ? *this : text(key, value);
}

Answer &Answer::number(const char *key, long long value)
{
    put(key, json_integer(static_cast<json_int_t>(value)));
    return *this;
}

Answer &Answer::stored_number(const char *key, std::string_view stored)
{
    return number(key, read_number(stored));
}

Answer &Answer::stored_number_if_set(const char *key, std::string_view stored)
{
    return stored.empty() ? *this : stored_number(key, stored);
}

Answer &Answer::flag(const char *key, bool on)
{
    put(key, json_boolean(on));
    return *this;
}

Answer &Answer::switch_if_set(const char *key, std::string_view stored)
{
    // Empty text adds no member, "1" gives true, and "0" or "yes" gives false.
    return stored.empty() ? *this : flag(key, stored == "1");
}

Answer &Answer::object(const char *key, AnswerObject &&value)
{
    put(key, value.release());
    return *this;
}

Answer &Answer::list(const char *key, AnswerList &&value)
{
    put(key, value.release());
    return *this;
}

Answer &Answer::shared_list(const char *key, const AnswerList &value)
{
    // Unlike put, this adds a reference of its own, so value still holds the list and can be shown
    // under another key.
    json_object_set(object_, key, value.get());
    return *this;
}

AnswerObject::AnswerObject() : AnswerObject(json_object()) {}

// One pointer serves twice: the base writes members through it, and owned_ holds the reference
// until release.
AnswerObject::AnswerObject(json_t *object) : Answer(object), owned_(object) {}

AnswerList &AnswerList::add(AnswerObject &&value)
{
    json_array_append_new(owned_.get(), value.release());
    return *this;
}

AnswerList &AnswerList::add_text(std::string_view value)
{
    json_array_append_new(owned_.get(), answer_text(value));
    return *this;
}

} // namespace wg
