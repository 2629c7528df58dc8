// commands.h - the commands of `quci`, each run on a store handle of the
// invocation's own. Each invocation is its own process, so there is no
// place to keep changes between two of them (uci keeps them under /tmp):
// `set`, `delete`, `add_list` and `add` commit at once, and `commit` has
// nothing left to do.
#pragma once

#include <string>
#include <vector>

#include "quci/store.h"

namespace quci::cli {

struct Outcome {
    int exit_code = 0;
    std::string out;
    std::string error; // the message, without the "quci: " prefix
};

using Arguments = std::vector<std::string>;

Outcome show(Store &store, const Arguments &args);
Outcome get(Store &store, const Arguments &args);
Outcome set(Store &store, const Arguments &args);
Outcome remove(Store &store, const Arguments &args);
Outcome add_list(Store &store, const Arguments &args);
Outcome add(Store &store, const Arguments &args);
Outcome export_packages(Store &store, const Arguments &args);
Outcome commit(Store &store, const Arguments &args);

} // namespace quci::cli
