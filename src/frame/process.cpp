// process.cpp - running a command with its standard input and output piped.
#include "frame/process.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace wg {
namespace {

// Runs a command in its own process group, feeding its input and collecting its output in one poll
// loop. The descriptors sit in Fd holders, so each early return closes what was opened and hands
// back the result as it was initialised. The loop ends at end of output, on an error or at the
// deadline; then the pipes are closed, a timed-out group is killed and the child is reaped for its
// status. Resetting a holder is also how the parent signals end of input.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return fd_; }
    void reset()
    {
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

// The monotonic clock keeps the deadline right when the system time is changed.
long long now_ms()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

} // namespace

CommandResult run_command(const std::vector<std::string> &argv, std::string_view input,
                          int timeout_ms, std::size_t max_output)
{
    CommandResult result;
    if (argv.empty())
        return result;
    int in_fds[2], out_fds[2];
    // Standard input is a socket pair so that a write into a child that has
    // died fails with EPIPE (MSG_NOSIGNAL) instead of raising SIGPIPE in the
    // host, without touching the process-wide signal disposition.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in_fds) != 0)
        return result;
    Fd in_read(in_fds[0]), in_write(in_fds[1]);
    if (pipe2(out_fds, O_CLOEXEC) != 0)
        return result;
    Fd out_read(out_fds[0]), out_write(out_fds[1]);

    // Built before fork: the child only makes async-signal-safe calls.
    std::vector<char *> exec_args;
    // The pointers borrow from argv, which outlives the exec; execvp does not write through them.
    for (const std::string &arg : argv)
        exec_args.push_back(const_cast<char *>(arg.c_str()));
    exec_args.push_back(nullptr);

    pid_t pid = fork();
    if (pid < 0)
        return result;
    if (pid == 0) {
        // Parent and child both set the group, so it exists whichever runs first, and the later
        // kill of -pid can reach it.
        setpgid(0, 0);
        // dup2 copies lack the close-on-exec flag and survive the exec, while the originals close
        // by themselves.
        dup2(in_read.get(), STDIN_FILENO);
        dup2(out_write.get(), STDOUT_FILENO);
        int null_fd = open("/dev/null", O_WRONLY);
        if (null_fd >= 0)
            dup2(null_fd, STDERR_FILENO);
        execvp(exec_args[0], exec_args.data());
        // Reached only when execvp fails. _exit skips the exit handlers and buffered output
        // inherited from the host.
        _exit(127);
    }
    setpgid(pid, pid);
    // The parent drops the child's ends. If it kept out_write open, its read would never see end
    // of output.
    in_read.reset();
    out_write.reset();
    // With nothing to send, the child sees end of input at once.
    if (input.empty())
        in_write.reset();

    const long long deadline = now_ms() + timeout_ms;
    std::size_t written = 0;
    char chunk[4096];
    while (out_read.get() >= 0) {
        // Worked out anew each round, so interruptions and small reads do not stretch the total
        // time.
        long long left = deadline - now_ms();
        if (left <= 0) {
            result.timed_out = true;
            break;
        }
        pollfd watched[2] = {{out_read.get(), POLLIN, 0}, {in_write.get(), POLLOUT, 0}};
        int ready = poll(watched, in_write.get() >= 0 ? 2 : 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            break;
        if (in_write.get() >= 0 && (watched[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
            // MSG_DONTWAIT matters for large input: a blocking send could wait on a child that is
            // itself stuck writing output nobody reads.
            ssize_t sent = send(in_write.get(), input.data() + written, input.size() - written,
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent > 0)
                written += static_cast<std::size_t>(sent);
            // The child no longer takes input, for example after EPIPE. Only the input side
            // closes; its output is still collected.
            if (sent < 0 && errno != EAGAIN && errno != EINTR)
                in_write.reset();
            if (written == input.size())
                in_write.reset();
        }
        if (watched[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            ssize_t got = read(out_read.get(), chunk, sizeof chunk);
            if (got < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (got <= 0)
                break;
            // Output past max_output is read and dropped so the child does not block on a full
            // pipe. With a limit of 5000, a first chunk of 4096 is kept whole and 904 bytes of the
            // next.
            std::size_t room =
                max_output > result.output.size() ? max_output - result.output.size() : 0;
            result.output.append(chunk, std::min(room, static_cast<std::size_t>(got)));
        }
    }
    in_write.reset();
    out_read.reset();
    // The negative number signals the whole group, so processes the command started in it go too.
    if (result.timed_out)
        kill(-pid, SIGKILL);
    int status = 0;
    // A signal may interrupt the wait; retrying makes sure the child is reaped and leaves no
    // zombie.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A normal exit keeps its code; death by signal is reported as in a shell, so SIGKILL (9)
    // gives 137.
    if (WIFEXITED(status))
        result.status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.status = 128 + WTERMSIG(status);
    return result;
}

} // namespace wg
