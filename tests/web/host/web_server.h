// web_server.h - `rpc-host serve` running on a free loopback port over a
// sandbox root for one test, and a plain HTTP client to talk to it.
#pragma once

#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

#include "support/sandbox.h"

namespace web_testing {

struct HttpAnswer {
    int status = 0;  // 0 when no well-formed answer came
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
};

// One request on its own connection ("Connection: close"); the answer is
// read to the end. Bounded by a 60-second socket timeout.
HttpAnswer http_request(int port, const std::string &method, const std::string &path,
                        const std::string &body = "",
                        const std::string &content_type = "application/json");

// The whole request text http_request sends, for clients of their own.
std::string request_text(const std::string &method, const std::string &path,
                         const std::string &body, const std::string &content_type);
// Parses an answer read to the end of its connection.
HttpAnswer parse_answer(const std::string &raw);

// A multipart/form-data body of text fields and one file.
struct MultipartBody {
    std::string content_type;
    std::string body;
};
MultipartBody multipart(const std::vector<std::pair<std::string, std::string>> &fields,
                        const std::string &file_name, const std::string &file_content);

class WebServer {
public:
    static constexpr const char *password = "correct horse battery";

    // Sets the web password with `rpc-host passwd` unless told not to,
    // then starts the server on 127.0.0.1 with port 0 and reads the port
    // it announces.
    explicit WebServer(bool with_password = true);
    ~WebServer();
    WebServer(const WebServer &) = delete;
    WebServer &operator=(const WebServer &) = delete;

    const testing_support::Sandbox &sandbox() const { return sandbox_; }
    int port() const { return port_; }

    HttpAnswer post_rpc(const std::string &body) const;
    // The parsed answer of a JSON-RPC request; fails the test unless it is
    // a JSON object.
    testing_support::Json rpc(const std::string &body) const;
    // Logs in with the password and answers the session token.
    std::string login() const;
    // `call` of a wg_client method; answers the result object.
    testing_support::Json call(const std::string &session, const std::string &method,
                               const std::string &params = "{}") const;

    // Stops the server with SIGTERM and answers its exit status.
    int stop();

private:
    testing_support::Sandbox sandbox_;
    pid_t pid_ = -1;
    int port_ = 0;
};

} // namespace web_testing
