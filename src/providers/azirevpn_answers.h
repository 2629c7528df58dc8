// azirevpn_answers.h - reading AzireVPN's answers: the locations list and
// the key registration, each used only when it has the shape needed.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <jansson.h>

namespace wg::providers::azirevpn {

// The widths the module keeps of each text, NUL included: a longer text is
// cut to fit, as the exported records hold them.
inline constexpr std::size_t location_name_width = 16;
inline constexpr std::size_t city_width = 64;
inline constexpr std::size_t country_width = 64;
inline constexpr std::size_t pool_width = 128;
inline constexpr std::size_t pubkey_width = 64;
inline constexpr std::size_t dns_width = 256;
inline constexpr std::size_t address_v4_width = 32;
inline constexpr std::size_t address_v6_width = 128;

// The most locations one list gives.
inline constexpr std::size_t location_capacity = 128;

struct Location {
    std::string name;
    std::string city;
    std::string country;
    std::string pool;    // host of the location's servers: the peers' end point
    std::string pubkey;  // the servers' WireGuard public key
};

// What a key registration assigned to the key.
struct Addresses {
    std::string dns;         // the DNS servers joined by ","
    std::string address_v4;  // "%s/%d"
    std::string address_v6;  // "%s/%d"
};

enum class Registration { registered, request_failed, account_rejected, address_limit };

// The usable elements of `locations`, in order, at most capacity of them.
std::vector<Location> read_locations(json_t *answer, std::size_t capacity);

// Why a locations answer gave no usable location, in words that follow
// "its list of locations": "held no locations", "held no complete location".
std::string locations_fault(json_t *answer);

// How the registration came out; addresses is filled only when registered.
// For request_failed, fault says what was wrong with the answer, in words
// that follow "its answer": "had no status", "was the error \"...\"".
Registration read_registration(json_t *answer, Addresses &addresses, std::string &fault);

} // namespace wg::providers::azirevpn
