// mullvad.h - the Mullvad steps: the account registration with its country
// summary, the peers of the countries picked, the summary alone from the
// cached list, and one named peer's removal.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frame/answer.h"
#include "providers/failure.h"

namespace wg::providers::mullvad {

// The account number as Mullvad reads it: the digits of what was entered,
// blanks and dashes left out ("1234 5678-9012 3456" as Mullvad prints it).
// nullopt for anything else, or for no digit at all.
std::optional<std::string> account_number(std::string_view entered);

// Registers the group's key with the account (a key pair is made for a
// group that has none), refreshes the relay list and answers its country
// summary as `countries`. The registration is judged whole before anything
// of the group changes.
Failed register_account(std::string_view entered_account, int group_number, Answer &answer);

// The group gets exactly one peer for every usable relay of the countries
// picked (matched without regard to case) from the cached relay list; the
// tunnel's peer among them stays as it stands.
Failed write_relay_peers(int group_number, const std::vector<std::string> &picked_countries);

// The country summary of the cached relay list, with the countries of the
// group's present peers marked "selected": nothing is fetched or changed.
Failed answer_country_list(int group_number, Answer &answer);

// Removes the group's first peer named peer_name.
void remove_named_peer(int group_number, const std::string &peer_name);

} // namespace wg::providers::mullvad
