// route_rules.h - the route rules of the package as other subsystems meet
// them: they go with their peers, and take a peer's default metric.
#pragma once

#include <string>
#include <unordered_set>

#include "frame/store.h"

namespace wg {

// Removes every route rule whose `peer_id` reads as one of the numbers:
// rules left behind would pass to a later peer that gets the same number.
void remove_rules_of_peers(Store &store, const std::unordered_set<int> &peer_numbers);

// Sets `metric` to metric_text on every rule of the peer whose metric is
// empty or missing; rules with a metric of their own keep it.
void fill_default_metric(Store &store, int peer, const std::string &metric_text);

} // namespace wg
