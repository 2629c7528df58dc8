// answer_text.cpp - turning stored bytes into JSON strings that always hold.
#include "store/answer_text.h"

#include <string>

namespace wg {
namespace {

constexpr char replacement[] = "\xEF\xBF\xBD";

// Length of the valid UTF-8 sequence starting at text[at], or 0 when the
// byte there starts none (stray continuation, overlong form, surrogate,
// beyond U+10FFFF, or cut short).
std::size_t sequence_length(std::string_view text, std::size_t at)
{
    const auto byte = [&](std::size_t offset) {
        return static_cast<unsigned char>(text[at + offset]);
    };
    const unsigned char lead = byte(0);
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the 2nd byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    if (text.size() - at < length)
        return 0;
    if (byte(1) < low || byte(1) > high)
        return 0;
    for (std::size_t offset = 2; offset < length; ++offset)
        if (byte(offset) < 0x80 || byte(offset) > 0xBF)
            return 0;
    return length;
}

} // namespace

json_t *answer_text(std::string_view text)
{
    if (json_t *value = json_stringn(text.data(), text.size()))
        return value;
    std::string mended;
    mended.reserve(text.size() + 8);
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = sequence_length(text, at);
        if (length == 0) {
            mended.append(replacement);
            ++at;
        } else {
            mended.append(text.substr(at, length));
            at += length;
        }
    }
    return json_stringn(mended.data(), mended.size());
}

void set_answer_text(json_t *object, const char *key, std::string_view text)
{
    json_object_set_new(object, key, answer_text(text));
}

} // namespace wg
