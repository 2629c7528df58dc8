// azirevpn_answers.cpp - typed steps over the locations and registration
// answers.
#include "providers/azirevpn_answers.h"

#include <arpa/inet.h>
#include <optional>

#include "providers/json_answer.h"

namespace wg::providers::azirevpn {
namespace {

// The text cut to width - 1 bytes, the width its record gives it.
std::string cut(std::string text, std::size_t width)
{
    if (text.size() >= width)
        text.resize(width - 1);
    return text;
}

// A location is usable when all five texts are there, as plain text.
std::optional<Location> read_location(json_t *element)
{
    std::optional<std::string> name = text_member(element, "name");
    std::optional<std::string> city = text_member(element, "city");
    std::optional<std::string> country = text_member(element, "country");
    std::optional<std::string> pool = text_member(element, "pool");
    std::optional<std::string> pubkey = text_member(element, "pubkey");
    if (!name || !city || !country || !pool || !pubkey)
        return std::nullopt;
    return Location{cut(*name, location_name_width), cut(*city, city_width),
                    cut(*country, country_width), cut(*pool, pool_width),
                    cut(*pubkey, pubkey_width)};
}

// "ADDRESS/NETMASK" from {"address": text, "netmask": integer}, when the
// address is one of the family and the netmask fits it.
std::optional<std::string> address_with_prefix(json_t *object, int family, int longest_prefix)
{
    std::optional<std::string> address = text_member(object, "address");
    json_t *netmask = json_object_get(object, "netmask");
    if (!address || !json_is_integer(netmask))
        return std::nullopt;
    const json_int_t prefix = json_integer_value(netmask);
    unsigned char binary[16];
    if (prefix < 0 || prefix > longest_prefix || inet_pton(family, address->c_str(), binary) != 1)
        return std::nullopt;
    return *address + "/" + std::to_string(prefix);
}

// The DNS servers joined by ",": a comma follows every text that is not
// the array's last element, whatever that element is.
std::string joined_dns(json_t *servers)
{
    std::string joined;
    const std::size_t count = json_array_size(servers);
    for (std::size_t index = 0; index < count; ++index) {
        json_t *server = json_array_get(servers, index);
        if (!json_is_string(server) || !is_plain_text(json_string_value(server)))
            continue;
        joined += json_string_value(server);
        if (index + 1 < count)
            joined.push_back(',');
    }
    return joined;
}

// An error answer's message decides between the account's two refusals.
Registration error_result(json_t *answer, std::string &fault)
{
    json_t *message = json_object_get(answer, "message");
    const std::string text = json_is_string(message) ? json_string_value(message) : "";
    if (text.find("maximum amount of IP's in use") != std::string::npos)
        return Registration::address_limit;
    if (text.find("Invalid username or password") != std::string::npos)
        return Registration::account_rejected;
    fault = text.empty() ? "was an error without a message" : "was the error " + quoted_text(text);
    return Registration::request_failed;
}

} // namespace

std::vector<Location> read_locations(json_t *answer, std::size_t capacity)
{
    std::vector<Location> locations;
    json_t *list = array_member(answer, "locations");
    const std::size_t count = json_array_size(list);
    for (std::size_t index = 0; index < count && locations.size() < capacity; ++index)
        if (std::optional<Location> location = read_location(json_array_get(list, index)))
            locations.push_back(std::move(*location));
    return locations;
}

std::string locations_fault(json_t *answer)
{
    if (json_array_size(array_member(answer, "locations")) == 0)
        return "held no locations";
    return "held no complete location";
}

Registration read_registration(json_t *answer, Addresses &addresses, std::string &fault)
{
    std::optional<std::string> status = text_member(answer, "status");
    if (!json_is_object(answer) || !status) {
        fault = "had no status";
        return Registration::request_failed;
    }
    if (*status == "error")
        return error_result(answer, fault);
    if (*status != "success") {
        fault = "had the status " + quoted_text(*status);
        return Registration::request_failed;
    }
    // Without its IPv4 address the key is of no use: the group keeps no key
    // pair, so the next fill registers again.
    std::optional<std::string> ipv4 =
        address_with_prefix(json_object_get(answer, "ipv4"), AF_INET, 32);
    if (!ipv4) {
        fault = "assigned no IPv4 address";
        return Registration::request_failed;
    }
    std::optional<std::string> ipv6 =
        address_with_prefix(json_object_get(answer, "ipv6"), AF_INET6, 128);
    addresses.address_v4 = cut(*ipv4, address_v4_width);
    addresses.address_v6 = cut(ipv6.value_or(""), address_v6_width);
    addresses.dns = cut(joined_dns(json_object_get(answer, "dns")), dns_width);
    return Registration::registered;
}

} // namespace wg::providers::azirevpn
