// rule_values.h - the values of a route rule as callers give them and as
// the store holds them: the destination split, field widths, the metric.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <jansson.h>

namespace wg::routes {

// Readers take these options into fixed-width buffers; a value has to fit
// one byte less to read back whole.
inline constexpr std::size_t address_width = 128;  // dest, gateway
inline constexpr std::size_t short_width = 8;      // peer_id, route_flag, mask, mtu, scope
inline constexpr std::size_t metric_width = 32;

inline constexpr int family_ipv4 = 4;
inline constexpr int family_ipv6 = 6;

// The checks of a call that names a rule by number (set_route,
// remove_route): its four numbers present, in this order (11), then no
// risky text anywhere in the params (13).
int check_rule_call(json_t *params);

// `dest` as given: the address before its first "/" and the prefix length
// after it. nullopt when the text holds no "/".
struct DestParts {
    std::string address;
    std::string prefix;
};
std::optional<DestParts> split_dest(std::string_view dest);

// True when both parts read back whole from their options.
bool dest_fits(const DestParts &dest);

// True when the decimal text of number reads back whole from an 8-byte
// option (seven characters, sign included).
bool number_fits(long long number);

// The `metric` param as its unsigned 32-bit decimal text: a negative
// number wraps as the kernel takes it (-1 is 4294967295), numbers up to
// 4294967295 stay as they are. nullopt for an integer outside both ranges,
// which has no metric of its own; other JSON types read as 0.
std::optional<std::string> metric_text(json_t *params);

// A stored metric read as an unsigned 32-bit number (sign and leading
// digits; none reads as 0).
std::uint32_t read_metric(std::string_view text);

} // namespace wg::routes
