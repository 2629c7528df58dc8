// peer_removal.cpp - route rules go with their peers.
#include "package/peer_removal.h"

#include "frame/numbers.h"
#include "package/layout.h"

namespace wg {

std::unordered_set<int> remove_peers_of_group(Store &store, int group_number)
{
    std::unordered_set<int> removed;
    for (int index = store.count(layout::peers_path) - 1; index >= 0; --index) {
        if (read_number(store.get_idx(layout::peers_path, index, "group_id", 8)) != group_number)
            continue;
        const std::string peer = store.section_name(layout::peers_path, index);
        removed.insert(layout::section_number(peer, layout::peer_prefix));
        store.remove(layout::section_path(peer));
    }
    return removed;
}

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
