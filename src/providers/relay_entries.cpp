// relay_entries.cpp - typed reads of countries, cities and relays.
#include "providers/relay_entries.h"

#include <strings.h>

#include "providers/json_answer.h"

namespace wg::providers::mullvad {

// Turns JSON nodes of the relay list into relays, names and per-country summaries. find_country
// picks a country node by name, and the key tests and the summary then walk from that level down
// through cities to relays. The nodes are borrowed from the loaded document, so it must outlive
// every json_t pointer used here. Missing data shows as nullopt, a null pointer or a shorter
// count, not as an error.
std::optional<Relay> read_relay(json_t *relay)
{
    std::optional<std::string> hostname = text_member(relay, "hostname");
    std::optional<std::string> address = text_member(relay, "ipv4_addr_in");
    std::optional<std::string> public_key = text_member(relay, "public_key");
    // A host name of 15 bytes passes and one of 16 drops the whole relay.
    if (!hostname || !address || !public_key || hostname->size() > max_hostname)
        return std::nullopt;
    json_t *port = json_object_get(relay, "multihop_port");
    // The port is optional: a relay without one, or with the string "3155" in place of a number,
    // is still returned, with port 0.
    return Relay{*hostname, *address, *public_key, json_is_integer(port) ? json_integer_value(port) : 0};
}

std::optional<std::string> place_name(json_t *place)
{
    return text_member(place, "name");
}

json_t *find_country(json_t *relay_list, const std::string &picked)
{
    // Without a `countries` array the size reads as 0, so the loop is skipped and the answer is
    // null.
    json_t *countries = array_member(relay_list, "countries");
    for (std::size_t index = 0; index < json_array_size(countries); ++index) {
        json_t *country = json_array_get(countries, index);
        std::optional<std::string> name = place_name(country);
        // "sweden" finds "Sweden"; a country whose name cannot be read is passed over.
        if (name && strcasecmp(name->c_str(), picked.c_str()) == 0)
            return country;
    }
    return nullptr;
}

namespace {

// True when one of the country's relays has a key the test accepts.
template <class KeyTest>
bool any_relay_key(json_t *country, KeyTest &&accepts)
{
    json_t *cities = array_member(country, "cities");
    for (std::size_t city = 0; city < json_array_size(cities); ++city) {
        json_t *relays = array_member(json_array_get(cities, city), "relays");
        for (std::size_t relay = 0; relay < json_array_size(relays); ++relay) {
            const std::optional<std::string> key =
                text_member(json_array_get(relays, relay), "public_key");
            // The first accepted key ends the walk; a relay without a readable key cannot match.
            if (key && accepts(*key))
                return true;
        }
    }
    return false;
}

bool holds_present_peer(json_t *country, const PresentPeers &present)
{
    // The name is tried first because it is one set lookup, while the keys need a walk over the
    // relays. Unlike find_country, this comparison heeds case.
    const std::optional<std::string> name = place_name(country);
    if (name && present.countries.count(*name))
        return true;
    return any_relay_key(country,
                         [&](const std::string &key) { return present.public_keys.count(key) > 0; });
}

} // namespace

bool country_has_relay(json_t *country, const std::string &public_key)
{
    return any_relay_key(country, [&](const std::string &key) { return key == public_key; });
}

AnswerList country_summary(json_t *relay_list, const PresentPeers *present)
{
    AnswerList summary;
    json_t *countries = array_member(relay_list, "countries");
    for (std::size_t index = 0; index < json_array_size(countries); ++index) {
        json_t *country = json_array_get(countries, index);
        json_t *cities = array_member(country, "cities");
        // Elements are counted without being read: cities with 3 and 2 relays give 5, even if
        // read_relay would turn some of them down.
        json_int_t servers = 0;
        for (std::size_t city = 0; city < json_array_size(cities); ++city)
            servers += static_cast<json_int_t>(
                json_array_size(array_member(json_array_get(cities, city), "relays")));
        AnswerObject entry;
        // A country without a string name still gets its entry, holding the count but no
        // country_name.
        json_t *name = json_object_get(country, "name");
        if (json_is_string(name))
            entry.text("country_name", std::string_view(json_string_value(name),
                                                        json_string_length(name)));
        entry.number("server_count", servers);
        if (present && holds_present_peer(country, *present))
            entry.flag("selected", true);
        summary.add(std::move(entry));
    }
    return summary;
}

} // namespace wg::providers::mullvad
