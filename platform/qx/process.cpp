// process.cpp - running commands for the utility library.
#include "process.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "qx_utils.h"

namespace qx {
namespace {

// argv as the exec family wants it, built before fork: after fork only
// async-signal-safe calls are made, since the host may run threads.
class ExecArgs {
public:
    explicit ExecArgs(const std::vector<std::string> &argv)
    {
        for (const std::string &arg : argv)
            pointers_.push_back(const_cast<char *>(arg.c_str()));
        pointers_.push_back(nullptr);
    }
    char *const *get() { return pointers_.data(); }

private:
    std::vector<char *> pointers_;
};

long long now_ms()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void redirect_to_null(int fd, int flags)
{
    int null_fd = open("/dev/null", flags);
    if (null_fd >= 0) {
        dup2(null_fd, fd);
        if (null_fd != fd)
            close(null_fd);
    }
}

int wait_status(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

} // namespace

int run_captured(const std::vector<std::string> &argv, size_t max_output, int timeout_ms,
                 std::string &output)
{
    if (argv.empty())
        return -1;
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0)
        return -1;
    ExecArgs args(argv);
    pid_t pid = fork();
    if (pid < 0) {
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        return -1;
    }
    if (pid == 0) {
        // Own process group, so a time-out takes the shell's children too.
        setpgid(0, 0);
        redirect_to_null(STDIN_FILENO, O_RDONLY);
        dup2(pipe_fds[1], STDOUT_FILENO);
        execvp(args.get()[0], args.get());
        _exit(127);
    }
    setpgid(pid, pid);
    close(pipe_fds[1]);

    const long long deadline = now_ms() + timeout_ms;
    bool timed_out = false;
    char chunk[4096];
    for (;;) {
        long long left = deadline - now_ms();
        if (left <= 0) {
            timed_out = true;
            break;
        }
        pollfd readable{pipe_fds[0], POLLIN, 0};
        int ready = poll(&readable, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0) {
            timed_out = ready == 0;
            break;
        }
        ssize_t got = read(pipe_fds[0], chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        size_t room = max_output > output.size() ? max_output - output.size() : 0;
        output.append(chunk, std::min(room, static_cast<size_t>(got)));
    }
    close(pipe_fds[0]);
    if (timed_out)
        kill(-pid, SIGKILL);
    return wait_status(pid);
}

int spawn_detached(const std::vector<std::string> &argv)
{
    if (argv.empty())
        return -1;
    ExecArgs args(argv);
    pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        setsid();
        pid_t grandchild = fork();
        if (grandchild != 0)
            _exit(grandchild < 0 ? 1 : 0);
        redirect_to_null(STDIN_FILENO, O_RDONLY);
        redirect_to_null(STDOUT_FILENO, O_WRONLY);
        redirect_to_null(STDERR_FILENO, O_WRONLY);
        for (int fd = 3; fd < 1024; ++fd)
            close(fd);
        execvp(args.get()[0], args.get());
        _exit(127);
    }
    return wait_status(pid) == 0 ? 0 : -1;
}

} // namespace qx

namespace {
constexpr int default_command_timeout_ms = 30000;
}

extern "C" int getShellCommandReturnTimeout(const char *command, char *buf, size_t size,
                                            int timeout_ms)
{
    if (!command)
        return -1;
    std::string output;
    int status = qx::run_captured({"/bin/sh", "-c", command}, size > 0 ? size - 1 : 0,
                                  timeout_ms, output);
    if (buf && size > 0) {
        std::memcpy(buf, output.data(), output.size());
        buf[output.size()] = '\0';
    }
    return status;
}

extern "C" int getShellCommandReturn(const char *command, char *buf, size_t size)
{
    return getShellCommandReturnTimeout(command, buf, size, default_command_timeout_ms);
}

extern "C" int fork_exec(const char *command)
{
    if (!command)
        return -1;
    return qx::spawn_detached({"/bin/sh", "-c", command});
}
