// process.h - commands the module runs itself with their output read back,
// without a shell: secrets travel on standard input, never in argv.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace wg {

struct CommandResult {
    int status = -1;     // exit status; 128 + signal when killed; -1 not run
    bool timed_out = false;
    std::string output;  // standard output, at most the requested bytes
};

// Runs argv (argv[0] from PATH) with `input` on its standard input and
// standard error on /dev/null. Output beyond max_output is read and
// dropped; a child still running after timeout_ms is killed with its
// process group.
CommandResult run_command(const std::vector<std::string> &argv, std::string_view input,
                          int timeout_ms, std::size_t max_output);

} // namespace wg
