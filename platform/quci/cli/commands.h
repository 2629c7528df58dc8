// commands.h - the commands of `quci`, each run on the invocation's own
// store handle. uci keeps changes between two of its invocations in a
// folder of saved changes until `uci commit`; quci keeps none: a command
// that changes a package commits it at once, and `commit` has nothing left
// to write. In `batch` the commands share one handle, `commit` in the
// batch writes what they changed, and what is left is committed when the
// batch ends.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "forms.h"
#include "quci/store.h"

namespace quci::cli {

using Arguments = std::vector<std::string>;

struct Context {
    Store &store;
    std::string program;   // the name messages start with
    bool quiet = false;    // -q: no messages
    bool name_anonymous = false; // -n: export names anonymous sections
    bool merge = false;          // -m: import merges into the package
    ShowForm form;
    std::string_view input; // standard input, for batch and import
    bool in_batch = false;
};

struct Outcome {
    int exit_code = 0;
    std::string out;
    std::string err; // whole lines, as written to standard error
};

// Runs a command given as its name and arguments. An unknown name or the
// wrong number of arguments answers the usage text and exit status 255.
Outcome run(Context &context, const Arguments &command);

// The usage text, which also says that changes are committed at once.
std::string usage_text(const std::string &program);

} // namespace quci::cli
