// detached_commands.h - waiting for the commands a method starts detached.
// The test process becomes the reaper of its orphaned descendants, so it can
// wait until every started command has run before it reads what they did.
#pragma once

#include <cerrno>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {

class DetachedCommands {
public:
    DetachedCommands() : reaper_(::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0) {}

    // Reaps descendants until none is left. False when some are still
    // running after the bound: a command that hangs.
    bool wait_all(int bound_ms = 30000) const
    {
        if (!reaper_)
            return wait_for_quiet_log(bound_ms);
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

private:
    // Where no process can become a reaper (qemu's user mode refuses the
    // request), the commands count as done once the fake tools' log has
    // not grown for a while: every fake writes its line as it runs.
    static bool wait_for_quiet_log(int bound_ms)
    {
        constexpr int step_ms = 20, settle_ms = 1000;
        const char *root = std::getenv("WG_CLIENT_ROOT");
        const std::string log = std::string(root ? root : "") + "/fake.log";
        long long last_size = -2;
        int quiet_ms = 0;
        for (int waited = 0; waited <= bound_ms; waited += step_ms) {
            struct stat info {};
            const long long size = ::stat(log.c_str(), &info) == 0 ? info.st_size : -1;
            quiet_ms = size == last_size ? quiet_ms + step_ms : 0;
            last_size = size;
            if (quiet_ms >= settle_ms)
                return true;
            ::usleep(step_ms * 1000);
        }
        return false;
    }

    bool reaper_;
};

} // namespace testing_support
