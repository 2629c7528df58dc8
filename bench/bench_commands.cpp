// bench_commands.cpp - recording what a method runs by standing in for
// execvp in this program, and replaying it.
//
// The module starts every child by fork and execvp (the one way it has of
// running a command), so this program's own execvp, exported to the shared
// libraries, sees each one in the child, just before the image is replaced.
// There it may make only async-signal-safe calls (the bench runs threads):
// it writes argv and the standard input it is given into a record file of
// its own, hands the same input on through a memory file, and calls the C
// library's execvp. A child of the module's run_command leads its own
// process group; a detached one (a grandchild in a session of its own) does
// not, which tells the two apart.
#include "bench_commands.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "common/child_process.h"
#include "support/router_root.h"

namespace bench {
namespace {

using Execvp = int (*)(const char *, char *const[]);

// What a forked child can know of the recording: only what this process
// held at the fork, so it lives here and not in any caller's object.
struct Recording {
    Execvp real_execvp = reinterpret_cast<Execvp>(::dlsym(RTLD_NEXT, "execvp"));
    char folder[4096] = {}; // empty: not recording
};

Recording &recording()
{
    static Recording state;
    return state;
}

// The calls below run in a forked child: no allocation, no locks.
void write_all(int fd, const char *bytes, std::size_t size)
{
    while (size > 0) {
        const ssize_t done = ::write(fd, bytes, size);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return;
        bytes += done;
        size -= static_cast<std::size_t>(done);
    }
}

// "FOLDER/NAME" into `path`; false when it does not fit.
bool join(char (&path)[4096], const char *folder, const char *name)
{
    const std::size_t folder_size = std::strlen(folder), name_size = std::strlen(name);
    if (folder_size + 1 + name_size >= sizeof path)
        return false;
    std::memcpy(path, folder, folder_size);
    path[folder_size] = '/';
    std::memcpy(path + folder_size + 1, name, name_size + 1);
    return true;
}

void decimal(char (&text)[24], long value)
{
    char reversed[24];
    int size = 0;
    do {
        reversed[size++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0 && size < 23);
    for (int at = 0; at < size; ++at)
        text[at] = reversed[size - 1 - at];
    text[size] = '\0';
}

bool stderr_discarded()
{
    struct stat info {};
    return ::fstat(STDERR_FILENO, &info) == 0 && S_ISCHR(info.st_mode) && info.st_rdev == makedev(1, 3);
}

// Record file: kind ('w' waited, 'd' detached), errors ('s' shown, 'n'
// not), each argument with its NUL, one more NUL, then the input.
void record_exec(const char *folder, char *const argv[])
{
    // The descriptors exec would close go now, so that the child's copy of
    // the module's end of its input socket does not hold off the end of
    // the input read below.
    for (int fd = 3; fd < 1024; ++fd) {
        const int flags = ::fcntl(fd, F_GETFD);
        if (flags >= 0 && (flags & FD_CLOEXEC))
            ::close(fd);
    }
    char pid[24], path[4096];
    decimal(pid, ::getpid());
    if (!join(path, folder, pid))
        return;
    const int record = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (record < 0)
        return;
    const bool waited = ::getpgrp() == ::getpid();
    const char head[2] = {waited ? 'w' : 'd', stderr_discarded() ? 'n' : 's'};
    write_all(record, head, sizeof head);
    for (char *const *arg = argv; *arg; ++arg)
        write_all(record, *arg, std::strlen(*arg) + 1);
    write_all(record, "", 1);
    const int copy = ::memfd_create("input", 0);
    bool any_input = false;
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        any_input = true;
        write_all(record, chunk, static_cast<std::size_t>(got));
        write_all(copy, chunk, static_cast<std::size_t>(got));
    }
    if (any_input && copy >= 0 && ::lseek(copy, 0, SEEK_SET) == 0)
        ::dup2(copy, STDIN_FILENO);
    if (copy >= 0)
        ::close(copy);
    ::close(record);
    // The order of the starts, one line a child, the file complete by now.
    if (join(path, folder, "order")) {
        const int order = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (order >= 0) {
            const std::size_t size = std::strlen(pid);
            pid[size] = '\n';
            write_all(order, pid, size + 1);
            ::close(order);
        }
    }
}

RecordedCommand parse_record(const std::string &bytes)
{
    RecordedCommand command;
    if (bytes.size() < 2)
        return command;
    command.waited = bytes[0] == 'w';
    command.errors_shown = bytes[1] == 's';
    std::size_t at = 2;
    while (at < bytes.size() && bytes[at] != '\0') {
        const std::size_t end = bytes.find('\0', at);
        if (end == std::string::npos)
            return command;
        command.argv.push_back(bytes.substr(at, end - at));
        at = end + 1;
    }
    command.input = at < bytes.size() ? bytes.substr(at + 1) : "";
    return command;
}

} // namespace

std::vector<RecordedCommand> record_commands(const std::string &folder, const std::function<void()> &action)
{
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    Recording &state = recording();
    if (folder.size() >= sizeof state.folder)
        return {};
    std::memcpy(state.folder, folder.c_str(), folder.size() + 1);
    action();
    state.folder[0] = '\0';
    // A detached child may still be on its way to its exec.
    ::usleep(20 * 1000);
    std::vector<RecordedCommand> commands;
    const std::string order = testing_support::read_file(folder + "/order");
    for (std::size_t at = 0; at < order.size();) {
        const std::size_t end = order.find('\n', at);
        if (end == std::string::npos)
            break;
        commands.push_back(parse_record(testing_support::read_file(folder + "/" + order.substr(at, end - at))));
        at = end + 1;
    }
    return commands;
}

void replay_commands(const std::vector<RecordedCommand> &commands)
{
    constexpr int timeout_ms = 60 * 1000;
    constexpr std::size_t output_bytes = 16 * 1024 * 1024;
    for (const RecordedCommand &command : commands)
        if (command.waited)
            common::run_command(command.argv, command.input, timeout_ms, output_bytes,
                                command.errors_shown ? common::ChildErrors::inherited
                                                     : common::ChildErrors::discarded);
}

std::string commands_label(const std::vector<RecordedCommand> &commands)
{
    std::vector<std::pair<std::string, int>> programs;
    for (const RecordedCommand &command : commands) {
        if (!command.waited || command.argv.empty())
            continue;
        const std::string program = std::filesystem::path(command.argv[0]).filename();
        auto known = std::find_if(programs.begin(), programs.end(), [&](auto &seen) { return seen.first == program; });
        if (known == programs.end())
            programs.emplace_back(program, 1);
        else
            ++known->second;
    }
    std::string label;
    for (const auto &[program, count] : programs)
        label += (label.empty() ? "" : ", ") + program + (count > 1 ? " x" + std::to_string(count) : "");
    return label;
}

} // namespace bench

// The module's execvp, seen first in this program; see the top of the file.
extern "C" __attribute__((visibility("default"))) int execvp(const char *file, char *const argv[])
{
    bench::Recording &state = bench::recording();
    if (state.folder[0] != '\0')
        bench::record_exec(state.folder, argv);
    if (!state.real_execvp) {
        errno = ENOSYS;
        return -1;
    }
    return state.real_execvp(file, argv);
}
