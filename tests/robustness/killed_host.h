// killed_host.h - rpc-host started in a process group of its own, so that
// the whole call (the host and whatever it started) can be killed at once,
// as a power cut would stop it.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace robustness {

class HostProcess {
public:
    // Starts `rpc-host call wg_client METHOD PARAMS`, output discarded.
    HostProcess(const std::vector<std::string> &environment, const std::string &method,
                const std::string &params);
    ~HostProcess();
    HostProcess(const HostProcess &) = delete;
    HostProcess &operator=(const HostProcess &) = delete;

    // SIGKILL to the call's process group, then reaps the host. True when
    // the host was still running (the kill cut it), false when it had ended.
    bool kill_now();
    // Waits for the host to end; its exit status (128 + signal when killed).
    int wait();

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
    int status_ = -1;
};

} // namespace robustness
