// text_scan.h - the classes of the bytes of UCI text, and the scans the
// lexer runs over it on every line, inline where each line is read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace quci::text_scan {

enum CharClass : unsigned char {
    plain = 0,
    blank = 1,      // ' ' '\t' '\r' '\f' '\v'
    line_end = 2,   // '\n'
    separator = 3,  // ';'
    comment = 4,    // '#'
    single = 5,     // '\''
    double_q = 6,   // '"'
    backslash = 7,  // '\\'
    nul = 8,        // '\0'
};

constexpr std::array<unsigned char, 256> make_classes()
{
    std::array<unsigned char, 256> classes{};
    for (unsigned char c : {' ', '\t', '\r', '\f', '\v'})
        classes[c] = blank;
    classes['\n'] = line_end;
    classes[';'] = separator;
    classes['#'] = comment;
    classes['\''] = single;
    classes['"'] = double_q;
    classes['\\'] = backslash;
    classes[0] = nul;
    return classes;
}

inline constexpr std::array<unsigned char, 256> classes = make_classes();

inline unsigned char class_of(char c)
{
    return classes[static_cast<unsigned char>(c)];
}

// Eight bytes from `at`, the first one lowest.
inline std::uint64_t load_word(const char *at)
{
    std::uint64_t word;
    std::memcpy(&word, at, 8);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    word = __builtin_bswap64(word);
#endif
    return word;
}

// The first quote, line end or NUL byte from `at` on, or `end`: what ends
// a single-quoted run. Eight bytes at a time: a byte equal to one of them
// shows as a zero byte of the word XORed with it, and the lowest zero byte
// is exactly what (x - 0x01..) & ~x & 0x80.. marks lowest.
inline const char *quoted_run_end(const char *at, const char *end)
{
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    const auto zero_bytes = [](std::uint64_t word) { return (word - ones) & ~word; };
    while (end - at >= 8) {
        const std::uint64_t word = load_word(at);
        const std::uint64_t found =
            (zero_bytes(word ^ (ones * '\'')) | zero_bytes(word ^ (ones * '\n')) | zero_bytes(word)) & highs;
        if (found)
            return at + (__builtin_ctzll(found) >> 3);
        at += 8;
    }
    while (at < end && *at != '\'' && *at != '\n' && *at != '\0')
        ++at;
    return at;
}

// Whether `length` bytes at `left` and `right` are the same, a word at a
// time (the last word overlapping the one before it).
inline bool same_bytes(const char *left, const char *right, std::size_t length)
{
    if (length < 8)
        return std::memcmp(left, right, length) == 0;
    std::uint64_t differ = 0;
    for (std::size_t at = 0; at + 8 < length; at += 8)
        differ |= load_word(left + at) ^ load_word(right + at);
    differ |= load_word(left + length - 8) ^ load_word(right + length - 8);
    return differ == 0;
}

} // namespace quci::text_scan
