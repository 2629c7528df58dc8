// bench_commands.h - the external commands a method runs, recorded from one
// call and replayed: the floor of such a method is its load (or load and
// write) plus exactly those commands, with the same arguments and the same
// standard input, so that what the commands cost is not counted against
// the method.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace bench {

struct RecordedCommand {
    std::vector<std::string> argv;
    std::string input;         // what the module wrote to its standard input
    bool waited = true;        // run and waited for; false: started detached
    bool errors_shown = false; // its standard error left open (not /dev/null)
};

// Every command started (through the exec family's execvp, which is how the
// module starts any child) while `action` runs, in the order they began.
// `folder` is made afresh to hold the records the children write.
std::vector<RecordedCommand> record_commands(const std::string &folder, const std::function<void()> &action);

// Runs the waited-for commands one after another, as the module runs them:
// same argv from PATH, same input, output read to its end, each waited for.
// Detached ones are left out: the method does not wait for them either.
void replay_commands(const std::vector<RecordedCommand> &commands);

// "ubus, wg", "curl x2, wg x2": the waited-for commands by program.
std::string commands_label(const std::vector<RecordedCommand> &commands);

} // namespace bench
