// azirevpn_answers.h - reading AzireVPN's answers: the locations list and
// the key registration, each used only when it has the shape needed.
#pragma once

#include <jansson.h>

#include "wg_client_providers.h"

namespace wg::provider::azirevpn {

// Results of a registration, as get_country_config gives them.
inline constexpr int registered = 0;
inline constexpr int request_failed = -15;
inline constexpr int account_rejected = -16;
inline constexpr int address_limit = -18;

// Copies the usable elements of `locations` into the table, from index 0,
// at most capacity of them; returns how many.
int read_locations(json_t *answer, wg_location *table, int capacity);

// One of the results above; the record is filled only when registered.
int read_registration(json_t *answer, wg_address &address);

} // namespace wg::provider::azirevpn
