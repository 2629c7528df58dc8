// peer_removal.h - taking a group's peers out of the package, with their
// route rules.
#pragma once

#include <optional>
#include <unordered_set>

#include "frame/store.h"

namespace wg {

// Removes every peer whose `group_id` reads as the group number, walking
// from the last index down so a removal never shifts a peer still to visit.
// Answers the numbers of the peers removed. The peer numbered kept_peer,
// when given, stays.
std::unordered_set<int> remove_peers_of_group(Store &store, int group_number,
                                              std::optional<int> kept_peer = std::nullopt);

// The same with a handle of its own, committed at once: the removals stand
// even when a caller's handle, opened earlier, later fails. False when the
// commit failed.
bool remove_peers_of_group_now(int group_number);

} // namespace wg
