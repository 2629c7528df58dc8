// default_metric.h - a peer's default metric, given to those of its route
// rules that have no metric of their own.
#pragma once

#include <string>

#include "frame/store.h"

namespace wg::routes {

// Sets `metric` to metric_text on every rule of the peer whose metric is
// empty or missing; rules with a metric of their own keep it.
void fill_default_metric(Store &store, int peer, const std::string &metric_text);

} // namespace wg::routes
