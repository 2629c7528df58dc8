// mullvad.h - the Mullvad steps: the account registration with its country
// summary, the peers of the countries picked, and one named peer's removal.
#pragma once

#include <string>
#include <vector>

#include "frame/answer.h"
#include "frame/errors.h"

namespace wg::providers::mullvad {

// Registers the group's key with the account (a key pair is made for a
// group that has none), refreshes the relay list and answers its country
// summary as `countries`.
Error register_account(const std::string &account, int group_number, Answer &answer);

// The group gets exactly one peer for every usable relay of the countries
// picked (matched without regard to case) from the cached relay list.
Error write_relay_peers(int group_number, const std::vector<std::string> &picked_countries);

// Removes the group's first peer named peer_name.
void remove_named_peer(int group_number, const std::string &peer_name);

} // namespace wg::providers::mullvad
