// rule_values.h - the values of a route rule as callers give them and as
// the store holds them: the destination split and the metric.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace wg::routes {

inline constexpr int family_ipv4 = 4;
inline constexpr int family_ipv6 = 6;

// `dest` as given: the address before its first "/" and the prefix length
// after it. nullopt when the text holds no "/".
struct DestParts {
    std::string address;
    std::string prefix;
};
std::optional<DestParts> split_dest(std::string_view dest);

// True when both parts read back whole from their options (`dest` is read
// with 128 bytes, `mask` with 8).
bool dest_fits(const DestParts &dest);

// The `metric` param (a JSON integer, nullopt for another type) as its
// unsigned 32-bit decimal text: a negative number wraps as the kernel takes
// it (-1 is 4294967295), numbers up to 4294967295 stay as they are; another
// type reads as 0. nullopt for an integer outside both ranges, which has
// no metric of its own.
std::optional<std::string> metric_text(std::optional<long long> metric);

} // namespace wg::routes
