// peer_removal.cpp - route rules go with their peers.
#include "store/peer_removal.h"

#include "frame/numbers.h"
#include "store/layout.h"

namespace wg {

void remove_rules_of_peers(Store &store, const std::unordered_set<int> &peer_numbers)
{
    if (peer_numbers.empty())
        return;
    // From the last index down, so a removal never shifts a rule still to visit.
    for (int index = store.count(layout::rules_path) - 1; index >= 0; --index) {
        const int owner = read_number(store.get_idx(layout::rules_path, index, "peer_id", 8));
        if (peer_numbers.count(owner))
            store.remove(layout::section_path(store.section_name(layout::rules_path, index)));
    }
}

} // namespace wg
