// rule_values.cpp - splitting, checking and formatting route rule values.
#include "routes/rule_values.h"

#include <climits>
#include <cstdint>

#include "frame/store.h"

namespace wg::routes {
namespace {
// Splits a destination at its first slash, measures both halves against the widths they are read
// back with, and turns a metric into unsigned text.
constexpr long long largest_metric = UINT32_MAX;
} // namespace

std::optional<DestParts> split_dest(std::string_view dest)
{
    const std::size_t slash = dest.find('/');
    if (slash == std::string_view::npos)
        return std::nullopt;
    return DestParts{std::string(dest.substr(0, slash)), std::string(dest.substr(slash + 1))};
}

bool dest_fits(const DestParts &dest)
{
    // Strictly less: of the mask's 8 bytes, 7 can hold characters.
    return dest.address.size() < width::text.bytes && dest.prefix.size() < width::number.bytes;
}

std::optional<std::string> metric_text(std::optional<long long> metric)
{
    if (!metric)
        return std::string("0");
    if (*metric < INT_MIN || *metric > largest_metric)
        return std::nullopt;
    // The cast adds 4294967296 to a negative number, so INT_MIN becomes 2147483648.
    return std::to_string(static_cast<std::uint32_t>(*metric));
}

} // namespace wg::routes
