// sandbox.h - a router root for one test, with this process's environment
// pointed at it while the test runs, and the ways a test calls the module
// in it: through the real host binary, or in this process.
#pragma once

#include <string>
#include <vector>

#include <jansson.h>

#include "common/json_ptr.h"
#include "support/router_root.h"

namespace testing_support {

using Json = common::JsonPtr;

// Parses JSON text; aborts the test on bad text.
Json parse_json(const std::string &text);
std::string dump_json(json_t *value);

// err_code of an answer, 0 when there is none.
long long err_code(const Json &answer);

struct HostRun {
    int exit_code = -1;
    std::string out;
    std::string err;
    Json answer; // the parsed stdout of a successful call, else null
};

class Sandbox : public RouterRoot {
public:
    Sandbox();
    explicit Sandbox(Options options);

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
};

} // namespace testing_support
