// serve_keys.cpp - running `wg genkey` and `wg pubkey` as children with
// their standard input and output on pipes, bounded in output and time.
#include "serve_keys.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "serve_files.h"
#include "serve_limits.h"

extern char **environ;

namespace host {
namespace {

// A key and its line end; anything longer is not a key.
constexpr std::size_t most_output = 128;

bool is_base64_char(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/';
}

struct Pipe {
    Fd read_end;
    Fd write_end;
    bool open()
    {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return false;
        read_end = Fd(ends[0]);
        write_end = Fd(ends[1]);
        return true;
    }
};

// Feeds input, collects the output, and waits for the end of the child;
// a child past its time is killed.
bool finish_child(pid_t child, Fd to_child, Fd from_child, const std::string &input,
                  std::string &output)
{
    const auto deadline = std::chrono::steady_clock::now() + limits::key_tool_time;
    std::size_t written = 0;
    if (input.empty())
        to_child = Fd();
    bool overflow = false;
    while (from_child.valid()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd wanted[2] = {{from_child.get(), POLLIN, 0}, {to_child.get(), POLLOUT, 0}};
        const int ready = ::poll(wanted, to_child.valid() ? 2 : 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        if (to_child.valid() && (wanted[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
            const ssize_t wrote =
                ::write(to_child.get(), input.data() + written, input.size() - written);
            if (wrote > 0)
                written += static_cast<std::size_t>(wrote);
            if (wrote < 0 || written == input.size())
                to_child = Fd();
        }
        if (wanted[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            char chunk[most_output];
            const ssize_t got = ::read(from_child.get(), chunk, sizeof chunk);
            if (got <= 0) {
                from_child = Fd();
            } else {
                output.append(chunk, static_cast<std::size_t>(got));
                overflow = output.size() > most_output;
                if (overflow)
                    break;
            }
        }
    }
    // The child may close its output and go on: it too is waited for only
    // until the deadline.
    const bool ended = !from_child.valid();
    if (!ended)
        ::kill(child, SIGKILL);
    int status = 0;
    pid_t reaped = 0;
    while ((reaped = ::waitpid(child, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (reaped == 0) {
        ::kill(child, SIGKILL);
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        return false;
    }
    return reaped == child && ended && !overflow && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// `wg WHAT` with input on its standard input; its output's first line.
bool run_wg(const char *what, const std::string &input, std::string &line, std::string &error)
{
    Pipe in, out;
    if (!in.open() || !out.open()) {
        error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in.read_end.get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out.write_end.get(), STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    char program[] = "wg";
    std::vector<char *> argv = {program, const_cast<char *>(what), nullptr};
    pid_t child = -1;
    const int failed = posix_spawnp(&child, "wg", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        error = std::string("cannot run wg: ") + std::strerror(failed);
        return false;
    }
    in.read_end = Fd();
    out.write_end = Fd();
    std::string output;
    if (!finish_child(child, std::move(in.write_end), std::move(out.read_end), input, output)) {
        error = std::string("wg ") + what + " failed";
        return false;
    }
    line = output.substr(0, output.find('\n'));
    return true;
}

} // namespace

bool is_key_text(const std::string &text)
{
    if (text.size() != 44 || text.back() != '=')
        return false;
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (!is_base64_char(text[i]))
            return false;
    }
    return true;
}

bool public_key_of(const std::string &private_key, std::string &public_key, std::string &error)
{
    if (!run_wg("pubkey", private_key + "\n", public_key, error))
        return false;
    if (!is_key_text(public_key)) {
        error = "wg pubkey gave no key";
        return false;
    }
    return true;
}

bool make_key_pair(std::string &private_key, std::string &public_key, std::string &error)
{
    if (!run_wg("genkey", "", private_key, error))
        return false;
    if (!is_key_text(private_key)) {
        error = "wg genkey gave no key";
        return false;
    }
    return public_key_of(private_key, public_key, error);
}

} // namespace host
