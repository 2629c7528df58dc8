// peer_removal.h - removal steps shared by the methods that take peers away.
#pragma once

#include <unordered_set>

#include "frame/store.h"

namespace wg {

// Removes every peer whose `group_id` reads as the group number, walking
// from the last index down so a removal never shifts a peer still to visit.
// Answers the numbers of the peers removed.
std::unordered_set<int> remove_peers_of_group(Store &store, int group_number);

// Removes every route rule whose `peer_id` reads as one of the numbers:
// rules left behind would pass to a later peer that gets the same number.
void remove_rules_of_peers(Store &store, const std::unordered_set<int> &peer_numbers);

} // namespace wg
