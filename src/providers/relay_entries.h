// relay_entries.h - the parts of the relay list that become peers and the
// country summary; an entry that cannot be written as it stands is passed
// over, never cut or mended.
#pragma once

#include <optional>
#include <set>
#include <string>

#include <jansson.h>

#include "frame/answer.h"

namespace wg::providers::mullvad {

// The longest relay host name a peer name is made with.
inline constexpr std::size_t max_hostname = 15;

struct Relay {
    std::string hostname;
    std::string ipv4_addr_in;
    std::string public_key;
    json_int_t multihop_port = 0;  // 0 when missing or not an integer
};

// A relay with a host name of at most 15 characters, an address and a key,
// all plain text.
std::optional<Relay> read_relay(json_t *relay);

// The `name` of a country or city when it is plain text.
std::optional<std::string> place_name(json_t *place);

// The first country whose name equals picked without regard to case.
json_t *find_country(json_t *relay_list, const std::string &picked);

// What a group's present peers tell of the countries they are in: their
// servers' public keys and the country part of their `location`.
struct PresentPeers {
    std::set<std::string> public_keys;
    std::set<std::string> countries;
};

// One {"country_name", "server_count"} per country, in the list's order;
// the count is the number of elements of the `relays` arrays of all the
// country's cities. With present peers, a country one of them is in also
// gets "selected": true.
AnswerList country_summary(json_t *relay_list, const PresentPeers *present = nullptr);

// The relay of the country whose public key is public_key.
bool country_has_relay(json_t *country, const std::string &public_key);

} // namespace wg::providers::mullvad
