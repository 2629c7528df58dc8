// detached_commands.h - waiting for the commands a method starts detached.
// The test process becomes the reaper of its orphaned descendants, so it can
// wait until every started command has run before it reads what they did.
#pragma once

#include <cerrno>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {

class DetachedCommands {
public:
    DetachedCommands() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }

    // Reaps descendants until none is left. False when some are still
    // running after the bound: a command that hangs.
    bool wait_all(int bound_ms = 30000) const
    {
        for (int waited = 0; waited <= bound_ms;) {
            const pid_t pid = ::waitpid(-1, nullptr, WNOHANG);
            if (pid < 0 && errno == ECHILD)
                return true;
            if (pid <= 0) {
                ::usleep(5000);
                waited += 5;
            }
        }
        return false;
    }
};

} // namespace testing_support
