// numbers.h - store values are text; numbers are read by their optional
// sign and leading digits, and a text without digits reads as 0.
#pragma once

#include <cstdint>
#include <string_view>

namespace wg {

// Like atoi, but a value beyond int reads as 0 instead of overflowing.
int read_number(std::string_view text);

// The same reading as an unsigned 32-bit number, arithmetic modulo 2^32 as
// a C reader's unsigned conversion gives (a stored metric).
std::uint32_t read_metric(std::string_view text);

// True when the decimal text of number reads back whole from an option
// read with 8 bytes (seven characters, sign included).
bool number_fits(long long number);

} // namespace wg
