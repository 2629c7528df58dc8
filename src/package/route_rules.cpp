// route_rules.cpp - rules removed with their peers, and default metrics.
#include "package/route_rules.h"

#include "frame/numbers.h"
#include "package/layout.h"

namespace wg {

void remove_rules_of_peers(Store &store, const std::unordered_set<int> &peer_numbers)
{
    if (peer_numbers.empty())
        return;
    // From the last index down, so a removal never shifts a rule still to visit.
    for (int index = store.count(layout::rules_path) - 1; index >= 0; --index) {
        const int owner =
            read_number(store.get_idx(layout::rules_path, index, "peer_id", width::number));
        if (peer_numbers.count(owner))
            store.remove(layout::section_path(store.section_name(layout::rules_path, index)));
    }
}

void fill_default_metric(Store &store, int peer, const std::string &metric_text)
{
    const int rules = store.count(layout::rules_path);
    for (int index = 0; index < rules; ++index) {
        if (read_number(store.get_idx(layout::rules_path, index, "peer_id", width::number)) != peer)
            continue;
        if (store.get_idx(layout::rules_path, index, "metric", width::number).empty())
            store.set_idx(layout::rules_path, index, "metric", metric_text);
    }
}

} // namespace wg
