// process.h - child processes of the utility library: captured runs with a
// time limit, and detached starts that never leave a zombie behind.
#pragma once

#include <string>
#include <vector>

namespace qx {

// Runs argv (argv[0] looked up in PATH) with standard input on /dev/null and
// keeps at most max_output bytes of its standard output. A child still
// running after timeout_ms is killed with its whole process group.
// Returns the exit status, 128 + signal when killed, -1 when it could not run.
int run_captured(const std::vector<std::string> &argv, size_t max_output, int timeout_ms,
                 std::string &output);

// Starts argv in a new session with its standard streams on /dev/null. The
// intermediate child exits at once and is reaped here, so the command is
// re-parented to init and nothing is left for the caller to collect.
int spawn_detached(const std::vector<std::string> &argv);

} // namespace qx
