// child_process.h - the two ways a child is started: run with its input
// given and its output read back, bounded in time and size; or detached,
// so that nothing is left for the caller to collect. Neither goes through
// a shell unless argv asks for one.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace common {

struct CommandResult {
    int status = -1;     // exit status; 128 + signal when killed; -1 not run or not known
    bool timed_out = false;
    bool overflowed = false;  // wrote more than max_output and was killed for it
    std::string output;  // standard output, at most the requested bytes
};

// Where a run child's standard error goes.
enum class ChildErrors { discarded, inherited };

// What happens to output beyond max_output: read and dropped while the
// child runs to its end, or the child killed with its process group the
// moment it passes the bound (an unpacker fed a bomb stops at once).
enum class OutputBound { drop_rest, kill_child };

// Runs argv (argv[0] from PATH) with `input` on its standard input. Output
// beyond max_output is handled as `bound` says; a child still running after
// timeout_ms is killed with its process group. Standard input is a socket,
// so a write into a child that has died fails instead of raising SIGPIPE.
CommandResult run_command(const std::vector<std::string> &argv, std::string_view input,
                          int timeout_ms, std::size_t max_output,
                          ChildErrors errors = ChildErrors::discarded,
                          OutputBound bound = OutputBound::drop_rest);

// Starts argv in a new session with its standard streams on /dev/null. The
// intermediate child exits at once and is reaped here, so the command is
// re-parented to init. False when it could not be started.
bool spawn_detached(const std::vector<std::string> &argv);

} // namespace common
