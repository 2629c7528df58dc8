// rule_values.cpp - splitting, checking and formatting route rule values.
#include "routes/rule_values.h"

#include <cctype>
#include <climits>

#include "frame/errors.h"
#include "frame/params.h"
#include "qx_utils.h"

namespace wg::routes {
namespace {
constexpr std::size_t short_text_limit = short_width - 1;
constexpr long long largest_metric = UINT32_MAX;
} // namespace

int check_rule_call(json_t *params)
{
    if (!has_all(params, {"group_id", "peer_id", "route_flag", "rule_id"}))
        return err::missing_param;
    if (is_rce_risk(params))
        return err::unsafe_text;
    return err::none;
}

std::optional<DestParts> split_dest(std::string_view dest)
{
    const std::size_t slash = dest.find('/');
    if (slash == std::string_view::npos)
        return std::nullopt;
    return DestParts{std::string(dest.substr(0, slash)), std::string(dest.substr(slash + 1))};
}

bool dest_fits(const DestParts &dest)
{
    return dest.address.size() < address_width && dest.prefix.size() <= short_text_limit;
}

bool number_fits(long long number)
{
    return std::to_string(number).size() <= short_text_limit;
}

std::optional<std::string> metric_text(json_t *params)
{
    json_t *value = json_object_get(params, "metric");
    if (!json_is_integer(value))
        return std::string("0");
    const json_int_t number = json_integer_value(value);
    if (number < INT_MIN || number > largest_metric)
        return std::nullopt;
    return std::to_string(static_cast<std::uint32_t>(number));
}

std::uint32_t read_metric(std::string_view text)
{
    std::size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        negative = text[at++] == '-';
    // Arithmetic modulo 2^32, as a C reader's unsigned conversion gives.
    std::uint32_t value = 0;
    for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at)
        value = value * 10u + static_cast<std::uint32_t>(text[at] - '0');
    return negative ? 0u - value : value;
}

} // namespace wg::routes
