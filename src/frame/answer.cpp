// answer_text.cpp - turning stored bytes into JSON strings that always hold.
#include "frame/answer.h"

#include <string>

#include "common/utf8.h"

namespace wg {
namespace {
constexpr char replacement[] = "\xEF\xBF\xBD";
} // namespace

json_t *answer_text(std::string_view text)
{
    if (json_t *value = json_stringn(text.data(), text.size()))
        return value;
    const std::string mended = common::mend_utf8(text, replacement);
    return json_stringn(mended.data(), mended.size());
}

void set_answer_text(json_t *object, const char *key, std::string_view text)
{
    json_object_set_new(object, key, answer_text(text));
}

} // namespace wg
