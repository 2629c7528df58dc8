// numbers.cpp - reading numbers out of stored text.
#include "frame/numbers.h"

#include <cctype>
#include <climits>
#include <string>

namespace wg {
namespace {

// Reads a sign and leading digits out of stored text, stopping at the first other character. Both
// readers share read_sign and is_digit_at and differ on large values: read_number gives 0,
// read_metric wraps.
constexpr std::size_t number_text_limit = 7;

// Skips leading blanks and reads the sign; at is left on the first digit.
bool read_sign(std::string_view text, std::size_t &at)
{
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
        ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        return text[at++] == '-';
    return false;
}

bool is_digit_at(std::string_view text, std::size_t at)
{
    return at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]));
}

} // namespace

int read_number(std::string_view text)
{
    std::size_t at = 0;
    const bool negative = read_sign(text, at);
    long long value = 0;
    for (; is_digit_at(text, at); ++at) {
        value = value * 10 + (text[at] - '0');
        // Stopping here keeps value far from overflowing long long. 2147483648 may pass because
        // with a minus sign it is INT_MIN.
        if (value > static_cast<long long>(INT_MAX) + 1)
            return 0;
    }
    if (negative)
        value = -value;
    // Catches 2147483648 without a minus sign, which the loop let through.
    if (value < INT_MIN || value > INT_MAX)
        return 0;
    return static_cast<int>(value);
}

std::uint32_t read_metric(std::string_view text)
{
    std::size_t at = 0;
    const bool negative = read_sign(text, at);
    std::uint32_t value = 0;
    // Unsigned arithmetic wraps: "4294967297" reads as 1, and "-1" as 4294967295.
    for (; is_digit_at(text, at); ++at)
        value = value * 10u + static_cast<std::uint32_t>(text[at] - '0');
    return negative ? 0u - value : value;
}

bool number_fits(long long number)
{
    // 9999999 has seven characters and fits; -1000000 has eight and does not.
    return std::to_string(number).size() <= number_text_limit;
}

} // namespace wg
