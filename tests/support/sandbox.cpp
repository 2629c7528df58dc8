// sandbox.cpp - temporary roots and the host runner for tests.
#include "support/sandbox.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <ftw.h>
#include <poll.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

namespace testing_support {
namespace {

int remove_entry(const char *path, const struct stat *, int, struct FTW *)
{
    return ::remove(path);
}

void copy_tree(const std::string &from, const std::string &to)
{
    std::string line = "cp -a '" + from + "/.' '" + to + "/' 2>/dev/null";
    if (std::system(line.c_str()) != 0)
        ADD_FAILURE() << "cannot copy " << from;
}

// Runs argv with the given environment, feeding input, collecting both
// streams. Used for the host binary and shell lines alike.
HostRun run(const std::vector<std::string> &argv, const std::vector<std::string> &env,
            const std::string &input)
{
    HostRun result;
    int in[2], out[2], err[2];
    if (pipe(in) || pipe(out) || pipe(err))
        return result;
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
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
            close(fd);
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    std::thread writer([&] {
        size_t done = 0;
        while (done < input.size()) {
            ssize_t n = write(in[1], input.data() + done, input.size() - done);
            if (n <= 0)
                break;
            done += static_cast<size_t>(n);
        }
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
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

} // namespace

std::string build_path(const std::string &name) { return std::string(WG_BUILD_DIR) + "/" + name; }
std::string source_path(const std::string &name) { return std::string(WG_SOURCE_DIR) + "/" + name; }

Json parse_json(const std::string &text)
{
    json_error_t error;
    json_t *value = json_loads(text.c_str(), JSON_DECODE_ANY | JSON_ALLOW_NUL, &error);
    EXPECT_NE(value, nullptr) << "bad JSON: " << error.text << " in: " << text;
    return Json(value);
}

std::string dump_json(json_t *value)
{
    if (!value)
        return "null";
    char *text = json_dumps(value, JSON_COMPACT | JSON_PRESERVE_ORDER | JSON_ENCODE_ANY);
    std::string copy = text ? text : "";
    std::free(text);
    return copy;
}

Sandbox::Sandbox() : Sandbox(Options{}) {}

Sandbox::Sandbox(Options options)
{
    char pattern[] = "/tmp/wgc-test-XXXXXX";
    const char *made = mkdtemp(pattern);
    if (!made) {
        ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
        return;
    }
    root_ = made;
    copy_tree(source_path("files"), root_);
    copy_tree(source_path("tests/fixtures/root"), root_);
    copy_tree(source_path("tests/fakes/root"), root_);
    for (const char *dir : {"/tmp", "/etc/wireguard/token", "/usr/bin", "/fake/ubus"})
        std::system(("mkdir -p '" + root_ + dir + "'").c_str());
    std::system(("chmod 600 '" + root_ + "'/etc/config/*").c_str());
    if (options.with_wg_tool)
        symlink("/usr/bin/wg", path("/usr/bin/wg").c_str());

    // The fakes directory holds bin/ (first on PATH) and log.sh.
    std::string fakes = source_path("tests/fakes");
    std::string bin = options.fake_ip ? fakes + "/bin" : root_ + "/fakebin";
    if (!options.fake_ip) {
        // Everything but ip: the test runs with the real one in a namespace.
        std::system(("mkdir -p '" + bin + "' && cp '" + fakes + "/bin/ubus' '" + bin +
                     "/' && cp '" + fakes + "/log.sh' '" + root_ + "/log.sh'").c_str());
    }
    const char *old_path = std::getenv("PATH");
    saved_path_ = old_path ? old_path : "/usr/sbin:/usr/bin:/sbin:/bin";
    path_env_ = bin + ":" + saved_path_;
    const char *old_root = std::getenv("WG_CLIENT_ROOT");
    had_root_ = old_root != nullptr;
    saved_root_ = old_root ? old_root : "";
    setenv("WG_CLIENT_ROOT", root_.c_str(), 1);
    setenv("PATH", path_env_.c_str(), 1);
}

Sandbox::~Sandbox()
{
    setenv("PATH", saved_path_.c_str(), 1);
    if (had_root_)
        setenv("WG_CLIENT_ROOT", saved_root_.c_str(), 1);
    else
        unsetenv("WG_CLIENT_ROOT");
    if (!root_.empty() && !std::getenv("WG_KEEP_SANDBOX"))
        nftw(root_.c_str(), remove_entry, 32, FTW_DEPTH | FTW_PHYS);
}

std::string Sandbox::path(const std::string &system_path) const { return root_ + system_path; }

std::string Sandbox::read(const std::string &system_path) const
{
    std::ifstream in(path(system_path), std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

void Sandbox::write(const std::string &system_path, const std::string &content, int mode) const
{
    std::string full = path(system_path);
    std::string dir = full.substr(0, full.find_last_of('/'));
    std::system(("mkdir -p '" + dir + "'").c_str());
    int fd = ::open(full.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
    ASSERT_GE(fd, 0) << full;
    ASSERT_EQ(::write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    ::fchmod(fd, static_cast<mode_t>(mode));
    ::close(fd);
}

bool Sandbox::exists(const std::string &system_path) const
{
    struct stat info {};
    return lstat(path(system_path).c_str(), &info) == 0;
}

void Sandbox::remove(const std::string &system_path) const
{
    nftw(path(system_path).c_str(), remove_entry, 32, FTW_DEPTH | FTW_PHYS);
}

std::vector<std::string> Sandbox::environment() const
{
    std::vector<std::string> env = {"WG_CLIENT_ROOT=" + root_, "PATH=" + path_env_,
                                    "HOME=" + root_, "LANG=C"};
    for (const char *keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
        if (const char *value = std::getenv(keep))
            env.push_back(std::string(keep) + "=" + value);
    return env;
}

HostRun Sandbox::host(const std::vector<std::string> &args, const std::string &input) const
{
    std::vector<std::string> argv = {build_path("rpc-host")};
    argv.insert(argv.end(), args.begin(), args.end());
    HostRun result = run(argv, environment(), input);
    if (result.exit_code == 0 && !result.out.empty()) {
        json_error_t error;
        result.answer.reset(json_loads(result.out.c_str(), 0, &error));
    }
    return result;
}

Json Sandbox::call(const std::string &method, const std::string &params) const
{
    HostRun result = host({"call", "wg_client", method, params});
    EXPECT_EQ(result.exit_code, 0) << method << " " << params << ": " << result.err;
    EXPECT_TRUE(json_is_object(result.answer.get())) << method << ": " << result.out;
    if (!result.answer)
        return Json(json_object());
    return std::move(result.answer);
}

Json Sandbox::call_here(int (*method)(json_t *, json_t *), const std::string &params) const
{
    Json params_json = parse_json(params);
    Json result(json_object());
    EXPECT_EQ(method(params_json.get(), result.get()), 0);
    return result;
}

std::vector<std::string> Sandbox::fake_log() const
{
    std::vector<std::string> lines;
    std::istringstream in(read("/fake.log"));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

void Sandbox::clear_fake_log() const { ::unlink(path("/fake.log").c_str()); }

bool Sandbox::wait_for_log(const std::string &text, int timeout_ms) const
{
    for (int waited = 0; waited <= timeout_ms; waited += 10) {
        if (read("/fake.log").find(text) != std::string::npos)
            return true;
        usleep(10000);
    }
    return false;
}

std::string Sandbox::shell(const std::string &line, int *status) const
{
    HostRun result = run({"/bin/sh", "-c", line}, environment(), "");
    if (status)
        *status = result.exit_code;
    return result.out;
}

} // namespace testing_support
