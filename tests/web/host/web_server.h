// web_server.h - `rpc-host serve` running on a free loopback port over a
// sandbox root for one test, with the calls the tests make of it.
#pragma once

#include <string>
#include <vector>

#include "http_client.h"
#include "support/sandbox.h"

namespace web_testing {

class WebServer {
public:
    static constexpr const char *password = "correct horse battery";

    struct Options {
        bool with_password = true;          // set with `rpc-host passwd` first
        std::vector<std::string> arguments; // more `serve` options
        std::string web_dir;                // default: the source tree's page
        // Another copy of rpc-host, given no --web, with the build's module.
        std::string binary;
    };

    // Starts the server on 127.0.0.1 with port 0 and reads the port it
    // announces.
    explicit WebServer(Options options);
    explicit WebServer(bool with_password = true);
    WebServer(const WebServer &) = delete;
    WebServer &operator=(const WebServer &) = delete;

    const testing_support::Sandbox &sandbox() const { return sandbox_; }
    int port() const { return process_.port(); }
    pid_t pid() const { return process_.pid(); }
    // What the server wrote to its standard error so far.
    std::string log() const;

    HttpAnswer post_rpc(const std::string &body, const std::string &from = owner_address) const;
    // The parsed answer of a JSON-RPC request; fails the test unless it is
    // a JSON object.
    testing_support::Json rpc(const std::string &body,
                              const std::string &from = owner_address) const;
    // Logs in with the password and answers the session token.
    std::string login(const std::string &from = owner_address) const;
    // `call` of a wg_client method; answers the result object.
    testing_support::Json call(const std::string &session, const std::string &method,
                               const std::string &params = "{}") const;

    // Stops the server with SIGTERM and answers its exit status.
    int stop() { return process_.stop(); }

private:
    testing_support::Sandbox sandbox_;
    std::string log_path_;
    ServerProcess process_;
};

} // namespace web_testing
