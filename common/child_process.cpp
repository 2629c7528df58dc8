// child_process.cpp - starting, feeding, reading and reaping children.
#include "common/child_process.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "common/unique_fd.h"

namespace common {
namespace {

// argv as the exec family wants it, built before fork: after fork only
// async-signal-safe calls are made, since the host may run threads.
class ExecArgs {
public:
    // Keeps pointers into the caller's strings and copies no text, so argv must outlive this
    // object and stay unchanged while it is used.
    explicit ExecArgs(const std::vector<std::string> &argv)
    {
        for (const std::string &arg : argv)
            pointers_.push_back(const_cast<char *>(arg.c_str()));
        // The exec family finds the end of the list by this null pointer, as it takes no count.
        pointers_.push_back(nullptr);
    }
    char *const *get() { return pointers_.data(); }

private:
    std::vector<char *> pointers_;
};

// Monotonic time, so setting the wall clock neither shortens nor stretches a deadline. 12 s and
// 345678901 ns give 12345.
long long now_ms()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void redirect_to_null(int fd, int flags)
{
    const int null_fd = open("/dev/null", flags);
    if (null_fd >= 0) {
        dup2(null_fd, fd);
        // If fd was closed before, open may return that very number; closing it then would undo
        // the redirection.
        if (null_fd != fd)
            close(null_fd);
    }
}

// The exit status, 128 + signal when killed, -1 when it cannot be known.
int wait_status(pid_t pid)
{
    int status = 0;
    // A signal handler in the host can interrupt the wait, and giving up then would leave the
    // child unreaped.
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

CommandResult run_command(const std::vector<std::string> &argv, std::string_view input,
                          int timeout_ms, std::size_t max_output, ChildErrors errors,
                          OutputBound bound)
{
    CommandResult result;
    if (argv.empty())
        return result;
    int in_fds[2], out_fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in_fds) != 0)
        return result;
    UniqueFd in_read(in_fds[0]), in_write(in_fds[1]);
    if (pipe2(out_fds, O_CLOEXEC) != 0)
        return result;
    UniqueFd out_read(out_fds[0]), out_write(out_fds[1]);

    ExecArgs args(argv);
    const pid_t pid = fork();
    if (pid < 0)
        return result;
    if (pid == 0) {
        // Its own process group, so a time-out takes a shell's children too.
        setpgid(0, 0);
        dup2(in_read.get(), STDIN_FILENO);
        dup2(out_write.get(), STDOUT_FILENO);
        if (errors == ChildErrors::discarded)
            redirect_to_null(STDERR_FILENO, O_WRONLY);
        execvp(args.get()[0], args.get());
        // _exit skips the exit handlers and stdio buffers copied from the host, which exit would
        // run and flush a second time. 127 is what shells give for a command not found.
        _exit(127);
    }
    // Parent and child both set the group, so it exists whichever runs first and the kill below
    // can address it.
    setpgid(pid, pid);
    in_read.reset();
    // While the parent held a write end of its own, the read below would never see the end of the
    // output.
    out_write.reset();
    // With nothing to send, closing now gives the child its end of input at once.
    if (input.empty())
        in_write.reset();

    // Fixed once; each round computes what is left, so interrupted polls do not extend the
    // time-out.
    const long long deadline = now_ms() + timeout_ms;
    std::size_t written = 0;
    char chunk[4096];
    while (out_read.valid()) {
        const long long left = deadline - now_ms();
        if (left <= 0) {
            result.timed_out = true;
            break;
        }
        pollfd watched[2] = {{out_read.get(), POLLIN, 0}, {in_write.get(), POLLOUT, 0}};
        const int ready = poll(watched, in_write.valid() ? 2 : 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            break;
        if (in_write.valid() && (watched[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
            // MSG_DONTWAIT takes only what fits. A blocking send could hang on a child that is
            // itself stuck writing output nobody reads.
            const ssize_t sent = send(in_write.get(), input.data() + written,
                                      input.size() - written, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent > 0)
                written += static_cast<std::size_t>(sent);
            if ((sent < 0 && errno != EAGAIN && errno != EINTR) || written == input.size())
                in_write.reset();
        }
        // A hang-up can arrive with bytes still in the pipe, so reading goes on until read returns
        // 0.
        if (watched[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t got = read(out_read.get(), chunk, sizeof chunk);
            if (got < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (got <= 0)
                break;
            // With max_output 10000 and two full chunks stored, room is 1808: a third chunk of
            // 4096 adds 1808 bytes and, under kill_child, counts as overflow. Output of exactly
            // max_output does not.
            const std::size_t room =
                max_output > result.output.size() ? max_output - result.output.size() : 0;
            result.output.append(chunk, std::min(room, static_cast<std::size_t>(got)));
            if (bound == OutputBound::kill_child && static_cast<std::size_t>(got) > room) {
                result.overflowed = true;
                break;
            }
        }
    }
    in_write.reset();
    out_read.reset();
    // The negative pid addresses the whole group. This comes before the wait because reaping frees
    // the pid for reuse. A child ended by SIGKILL, signal 9, gives status 137.
    if (result.timed_out || result.overflowed)
        kill(-pid, SIGKILL);
    result.status = wait_status(pid);
    return result;
}

bool spawn_detached(const std::vector<std::string> &argv)
{
    if (argv.empty())
        return false;
    ExecArgs args(argv);
    const pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        setsid();
        // The second fork leaves a process that does not lead the session, so it cannot gain a
        // controlling terminal by opening one.
        const pid_t grandchild = fork();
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
    return wait_status(pid) == 0;
}

} // namespace common
