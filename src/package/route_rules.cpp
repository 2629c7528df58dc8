// default_metric.cpp - filling a peer's default metric into its rules.
#include "package/route_rules.h"

#include "frame/numbers.h"
#include "routes/rule_values.h"
#include "package/layout.h"

namespace wg::routes {

void fill_default_metric(Store &store, int peer, const std::string &metric_text)
{
    const int rules = store.count(layout::rules_path);
    for (int index = 0; index < rules; ++index) {
        if (read_number(store.get_idx(layout::rules_path, index, "peer_id", short_width)) != peer)
            continue;
        if (store.get_idx(layout::rules_path, index, "metric", short_width).empty())
            store.set_idx(layout::rules_path, index, "metric", metric_text);
    }
}

} // namespace wg::routes
