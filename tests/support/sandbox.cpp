// sandbox.cpp - temporary roots and the host runner for tests.
#include "support/sandbox.h"

#include <cerrno>
#include <cstdlib>
#include <poll.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

namespace testing_support {
namespace {

// Runs argv with the given environment, feeding input, collecting both
// streams. Used for the host binary and shell lines alike.
HostRun run(const std::vector<std::string> &argv, const std::vector<std::string> &env,
            const std::string &input)
{
    HostRun result;
    int in[2], out[2], err[2];
    // A result returned from here keeps its exit code of -1, which no finished child can produce.
    if (pipe(in) || pipe(out) || pipe(err))
        return result;
    // These only borrow the strings of argv and env. They are filled before the fork, so the child
    // allocates nothing, and each ends with the null that execve requires.
    std::vector<char *> args, envp;
    for (const auto &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    for (const auto &e : env)
        envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        // The child must drop its copy of the input pipe's write end, or it would never see the
        // end of its own stdin.
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
            close(fd);
        // execve does not search PATH, so the first argument has to be a full path. A failed start
        // shows up as exit code 127.
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
    // While the parent held the write ends of the output pipes, reading them would never reach the
    // end and the loop below would not finish.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    // Input is fed from its own thread while this one drains the output. Done in turn, a large
    // input and a large output could fill both pipes and leave parent and child waiting for each
    // other.
    std::thread writer([&] {
        size_t done = 0;
        while (done < input.size()) {
            ssize_t n = write(in[1], input.data() + done, input.size() - done);
            if (n <= 0)
                break;
            done += static_cast<size_t>(n);
        }
        // Closing the pipe is what tells the child that its input has ended.
        close(in[1]);
    });
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open_streams = 2;
    char buf[65536];
    while (open_streams > 0) {
        if (poll(fds, 2, -1) < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n <= 0) {
                close(fds[i].fd);
                // poll skips entries with a negative descriptor, so the other stream can go on
                // alone.
                fds[i].fd = -1;
                --open_streams;
            } else {
                (i == 0 ? result.out : result.err).append(buf, static_cast<size_t>(n));
            }
        }
    }
    writer.join();
    int status = 0;
    waitpid(pid, &status, 0);
    // Death by a signal is reported the way a shell does it: signal 9 gives 137.
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

} // namespace

Json parse_json(const std::string &text)
{
    json_error_t error;
    // The flags also accept a bare value such as 5 or "x" at the top level, and escaped NUL
    // characters inside strings.
    json_t *value = json_loads(text.c_str(), JSON_DECODE_ANY | JSON_ALLOW_NUL, &error);
    EXPECT_NE(value, nullptr) << "bad JSON: " << error.text << " in: " << text;
    return Json(value);
}

std::string dump_json(json_t *value)
{
    if (!value)
        return "null";
    // The text is allocated by jansson and freed here after copying; a value that cannot be
    // encoded gives "".
    char *text = json_dumps(value, JSON_COMPACT | JSON_PRESERVE_ORDER | JSON_ENCODE_ANY);
    std::string copy = text ? text : "";
    std::free(text);
    return copy;
}

long long err_code(const Json &answer)
{
    json_t *code = json_object_get(answer.get(), "err_code");
    // json_object_get gives null for a missing key or an answer that is no object, and the type
    // test then yields 0. The reference is borrowed and needs no release.
    return json_is_integer(code) ? json_integer_value(code) : 0;
}

Sandbox::Sandbox() : Sandbox(Options{}) {}

// The root must be complete before enter() points the process at it; the base destructor puts the
// environment back.
Sandbox::Sandbox(Options options) : RouterRoot(options) { enter(); }

HostRun Sandbox::host(const std::vector<std::string> &args, const std::string &input) const
{
    std::vector<std::string> argv = {build_path("rpc-host")};
    argv.insert(argv.end(), args.begin(), args.end());
    HostRun result = run(argv, environment(), input);
    if (result.exit_code == 0 && !result.out.empty()) {
        json_error_t error;
        // Output that does not parse leaves the answer null, with the raw text still in out.
        result.answer.reset(json_loads(result.out.c_str(), 0, &error));
    }
    return result;
}

Json Sandbox::call(const std::string &method, const std::string &params) const
{
    HostRun result = host({"call", "wg_client", method, params});
    EXPECT_EQ(result.exit_code, 0) << method << " " << params << ": " << result.err;
    EXPECT_TRUE(json_is_object(result.answer.get())) << method << ": " << result.out;
    // The failure is already recorded; an empty object lets the test's later lookups run without a
    // null.
    if (!result.answer)
        return Json(json_object());
    return std::move(result.answer);
}

Json Sandbox::call_here(int (*method)(json_t *, json_t *), const std::string &params) const
{
    Json params_json = parse_json(params);
    Json result(json_object());
    // The method fills the object made here. Unlike call(), no new process starts, so state the
    // method keeps in memory lasts between calls.
    EXPECT_EQ(method(params_json.get(), result.get()), 0);
    return result;
}

std::vector<std::string> Sandbox::fake_log() const
{
    std::vector<std::string> lines;
    // A log that does not exist yet reads as "", which gives no lines.
    std::istringstream in(read("/fake.log"));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

void Sandbox::clear_fake_log() const { ::unlink(path("/fake.log").c_str()); }

bool Sandbox::wait_for_log(const std::string &text, int timeout_ms) const
{
    // Looks before sleeping, so a timeout of 0 still checks once; 5000 gives 501 looks, 10 ms
    // apart.
    for (int waited = 0; waited <= timeout_ms; waited += 10) {
        if (read("/fake.log").find(text) != std::string::npos)
            return true;
        usleep(10000);
    }
    return false;
}

std::string Sandbox::shell(const std::string &line, int *status) const
{
    // The line sees the sandbox's PATH, fakes first. Its stderr is collected but not returned.
    HostRun result = run({"/bin/sh", "-c", line}, environment(), "");
    if (status)
        *status = result.exit_code;
    return result.out;
}

} // namespace testing_support
