// peer_removal.h - removal steps shared by the methods that take peers away.
#pragma once

#include <unordered_set>

#include "frame/store.h"

namespace wg {

// Removes every route rule whose `peer_id` reads as one of the numbers:
// rules left behind would pass to a later peer that gets the same number.
void remove_rules_of_peers(Store &store, const std::unordered_set<int> &peer_numbers);

} // namespace wg
