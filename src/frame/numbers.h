// numbers.h - store values are text; numbers are read by their optional
// sign and leading digits, and a text without digits reads as 0.
#pragma once

#include <string>
#include <string_view>

namespace wg {

// Like atoi, but a value beyond int reads as 0 instead of overflowing.
int read_number(std::string_view text);

std::string number_text(long long number);

} // namespace wg
