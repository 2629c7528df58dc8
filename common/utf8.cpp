// utf8.cpp - checking and mending UTF-8 text.
#include "common/utf8.h"

namespace common {

// The caller must pass at < text.size(), since the lead byte is read without a check.
std::size_t utf8_sequence_length(std::string_view text, std::size_t at)
{
    const auto byte = [&](std::size_t offset) {
        return static_cast<unsigned char>(text[at + offset]);
    };
    const unsigned char lead = byte(0);
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    // Only the second byte has a narrower range after some leads: E0 80 would begin an overlong
    // form, ED A0 a surrogate, F4 90 a value past U+10FFFF.
    unsigned char low = 0x80, high = 0xBF;  // the allowed range of the second byte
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
        // Covers continuation bytes 80 to BF, C0 and C1, which could only begin overlong forms,
        // and F5 upward.
        return 0;
    }
    // Must come before the later bytes are read, or a cut-off sequence would be read past the end
    // of the view.
    if (text.size() - at < length)
        return 0;
    if (byte(1) < low || byte(1) > high)
        return 0;
    for (std::size_t offset = 2; offset < length; ++offset)
        if (byte(offset) < 0x80 || byte(offset) > 0xBF)
            return 0;
    return length;
}

bool is_utf8(std::string_view text)
{
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = utf8_sequence_length(text, at);
        if (length == 0)
            return false;
        at += length;
    }
    return true;
}

std::string mend_utf8(std::string_view text, std::string_view replacement)
{
    std::string mended;
    mended.reserve(text.size() + 8);
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = utf8_sequence_length(text, at);
        if (length == 0) {
            mended.append(replacement);
            // Moves on one byte only, so valid text right after a broken sequence survives: E2 82
            // 41 becomes two replacements and "A".
            ++at;
        } else {
            mended.append(text.substr(at, length));
            at += length;
        }
    }
    return mended;
}

} // namespace common
