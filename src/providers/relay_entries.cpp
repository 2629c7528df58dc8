// relay_entries.cpp - typed reads of countries, cities and relays.
#include "providers/relay_entries.h"

#include <strings.h>

#include "providers/json_answer.h"

namespace wg::providers::mullvad {

std::optional<Relay> read_relay(json_t *relay)
{
    std::optional<std::string> hostname = text_member(relay, "hostname");
    std::optional<std::string> address = text_member(relay, "ipv4_addr_in");
    std::optional<std::string> public_key = text_member(relay, "public_key");
    if (!hostname || !address || !public_key || hostname->size() > max_hostname)
        return std::nullopt;
    json_t *port = json_object_get(relay, "multihop_port");
    return Relay{*hostname, *address, *public_key, json_is_integer(port) ? json_integer_value(port) : 0};
}

std::optional<std::string> place_name(json_t *place)
{
    return text_member(place, "name");
}

json_t *find_country(json_t *relay_list, const std::string &picked)
{
    json_t *countries = array_member(relay_list, "countries");
    for (std::size_t index = 0; index < json_array_size(countries); ++index) {
        json_t *country = json_array_get(countries, index);
        std::optional<std::string> name = place_name(country);
        if (name && strcasecmp(name->c_str(), picked.c_str()) == 0)
            return country;
    }
    return nullptr;
}

AnswerList country_summary(json_t *relay_list)
{
    AnswerList summary;
    json_t *countries = array_member(relay_list, "countries");
    for (std::size_t index = 0; index < json_array_size(countries); ++index) {
        json_t *country = json_array_get(countries, index);
        json_t *cities = array_member(country, "cities");
        json_int_t servers = 0;
        for (std::size_t city = 0; city < json_array_size(cities); ++city)
            servers += static_cast<json_int_t>(
                json_array_size(array_member(json_array_get(cities, city), "relays")));
        AnswerObject entry;
        json_t *name = json_object_get(country, "name");
        if (json_is_string(name))
            entry.text("country_name", std::string_view(json_string_value(name),
                                                        json_string_length(name)));
        entry.number("server_count", servers);
        summary.add(std::move(entry));
    }
    return summary;
}

} // namespace wg::providers::mullvad
