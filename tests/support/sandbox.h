// sandbox.h - a temporary router root for one test: the installed package
// files, the test fixtures and the fake platform tools, with the module's
// environment pointed at it. Removed again when the test ends.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <jansson.h>

namespace testing_support {

struct JsonDeleter {
    void operator()(json_t *value) const { json_decref(value); }
};
using Json = std::unique_ptr<json_t, JsonDeleter>;

// Parses JSON text; aborts the test on bad text.
Json parse_json(const std::string &text);
std::string dump_json(json_t *value);

struct HostRun {
    int exit_code = -1;
    std::string out;
    std::string err;
    Json answer; // the parsed stdout of a successful call, else null
};

class Sandbox {
public:
    struct Options {
        bool fake_ip = true;  // a logging `ip` first on PATH
        bool with_wg_tool = true;  // ROOT/usr/bin/wg present
    };
    Sandbox();
    explicit Sandbox(Options options);
    ~Sandbox();
    Sandbox(const Sandbox &) = delete;
    Sandbox &operator=(const Sandbox &) = delete;

    const std::string &root() const { return root_; }
    std::string path(const std::string &system_path) const;

    std::string read(const std::string &system_path) const;
    void write(const std::string &system_path, const std::string &content, int mode = 0600) const;
    bool exists(const std::string &system_path) const;
    void remove(const std::string &system_path) const;

    // Calls a method through the real host binary and module.
    HostRun host(const std::vector<std::string> &args, const std::string &input = "") const;
    // `rpc-host call wg_client METHOD PARAMS`; fails the test unless the host
    // exits 0 with a JSON object.
    Json call(const std::string &method, const std::string &params = "{}") const;

    // Calls an exported method in this process (the sandbox's environment is
    // this process's environment while the sandbox lives).
    Json call_here(int (*method)(json_t *, json_t *), const std::string &params = "{}") const;

    // Lines the fake platform tools wrote, in order.
    std::vector<std::string> fake_log() const;
    void clear_fake_log() const;
    // Waits (bounded) until the log holds a line containing text; detached
    // commands run after the method has returned.
    bool wait_for_log(const std::string &text, int timeout_ms = 5000) const;

    // Runs a shell line with the sandbox's environment; returns its stdout.
    std::string shell(const std::string &line, int *status = nullptr) const;

    // The environment the module and the fakes see (WG_CLIENT_ROOT, PATH).
    std::vector<std::string> environment() const;

private:
    std::string root_;
    std::string path_env_;
    std::string saved_path_;
    std::string saved_root_;
    bool had_root_ = false;
};

// The build's outputs and the source tree.
std::string build_path(const std::string &name);
std::string source_path(const std::string &name);

} // namespace testing_support
