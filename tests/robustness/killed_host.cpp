// killed_host.cpp - starting, killing and reaping one host call.
#include "robustness/killed_host.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/sandbox.h"

namespace robustness {

// Forks one rpc-host call into a process group of its own and turns its end into a single number.
// The constructor starts the child and keeps its pid; kill_now and wait both reap it, and
// whichever comes first sets reaped_ and status_. After that, neither signals or waits for the pid
// again, since the system may have given it to another process. The destructor kills a call that
// was not reaped.
HostProcess::HostProcess(const std::vector<std::string> &environment, const std::string &method,
                         const std::string &params)
{
    const std::string host = testing_support::build_path("rpc-host");
    std::vector<std::string> argv_text = {host, "call", "wg_client", method, params};
    std::vector<char *> argv, envp;
    for (std::string &arg : argv_text)
        argv.push_back(arg.data());
    // The pointers refer into argv_text, so those strings must stay unchanged until execve has
    // read them.
    argv.push_back(nullptr);
    std::vector<std::string> env_text = environment;
    for (std::string &entry : env_text)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        setpgid(0, 0);
        const int null_fd = open("/dev/null", O_RDWR);
        dup2(null_fd, 0);
        dup2(null_fd, 1);
        dup2(null_fd, 2);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    // Set on both sides, so the group exists whichever runs first.
    if (pid_ > 0)
        setpgid(pid_, pid_);
}

HostProcess::~HostProcess()
{
    if (pid_ > 0 && !reaped_)
        kill_now();
}

bool HostProcess::kill_now()
{
    if (pid_ <= 0 || reaped_)
        return false;
    // Still running when it has not turned into a zombie yet.
    int status = 0;
    const bool running = waitpid(pid_, &status, WNOHANG) == 0;
    if (!running) {
        reaped_ = true;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        ::kill(-pid_, SIGKILL);  // what it started may still run
        return false;
    }
    ::kill(-pid_, SIGKILL);
    wait();
    return true;
}

int HostProcess::wait()
{
    if (pid_ <= 0)
        return -1;
    if (!reaped_) {
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        reaped_ = true;
        // A host ended by SIGKILL (9) gives 128 + 9 = 137.
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    return status_;
}

} // namespace robustness
