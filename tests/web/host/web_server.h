// web_server.h - `rpc-host serve` running on a free loopback port over a
// sandbox root for one test, and plain HTTP clients to talk to it, each
// from a loopback address of its choice (127.0.0.x stand for the devices
// of a LAN: the server counts connections and failed logins per address).
#pragma once

#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

#include "support/sandbox.h"

namespace web_testing {

constexpr const char *owner_address = "127.0.0.1";

struct HttpAnswer {
    int status = 0;  // 0 when no well-formed answer came
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
};

// One request on its own connection ("Connection: close") from 127.0.0.1;
// the answer is read to the end. Bounded by a 60-second socket timeout.
HttpAnswer http_request(int port, const std::string &method, const std::string &path,
                        const std::string &body = "",
                        const std::string &content_type = "application/json");

// The whole request text http_request sends, for clients of their own;
// extra_headers are whole lines, each ending in "\r\n". Without
// keep_alive the request asks for the connection to close after it.
std::string request_text(const std::string &method, const std::string &path,
                         const std::string &body, const std::string &content_type,
                         const std::string &extra_headers = "", bool keep_alive = false,
                         const std::string &host = owner_address);
// Parses an answer read to the end of its connection.
HttpAnswer parse_answer(const std::string &raw);

// A connection to the server from a loopback address of its own.
class Client {
public:
    Client(int port, const std::string &from = owner_address);
    ~Client();
    Client(Client &&other) noexcept;
    Client(const Client &) = delete;
    Client &operator=(const Client &) = delete;

    bool connected() const { return fd_ >= 0; }
    // False when the server has closed or reset the connection.
    bool send(const std::string &bytes);
    // Everything until the server closes the connection or timeout_ms
    // pass without a byte.
    std::string read_to_end(int timeout_ms = 60000);
    // One whole answer (its head and Content-Length body) of a kept-alive
    // connection; status 0 when none came within timeout_ms.
    HttpAnswer read_answer(int timeout_ms = 60000);
    // True when the server closes the connection within timeout_ms
    // without sending anything.
    bool closed_silently(int timeout_ms);
    // True while the server has neither sent anything nor closed it.
    bool open_and_quiet();

private:
    int fd_ = -1;
    std::string pending_;  // bytes read past the last answer
};

// The request text sent from one address and the answer read to the end.
HttpAnswer send_request(int port, const std::string &request, const std::string &from = owner_address);

// A multipart/form-data body of text fields and one file.
struct MultipartBody {
    std::string content_type;
    std::string body;
};
MultipartBody multipart(const std::vector<std::pair<std::string, std::string>> &fields,
                        const std::string &file_name, const std::string &file_content);

// A JSON-RPC login request text.
std::string login_body(const std::string &password);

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
    ~WebServer();
    WebServer(const WebServer &) = delete;
    WebServer &operator=(const WebServer &) = delete;

    const testing_support::Sandbox &sandbox() const { return sandbox_; }
    int port() const { return port_; }
    pid_t pid() const { return pid_; }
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
    int stop();

private:
    testing_support::Sandbox sandbox_;
    std::string log_path_;
    pid_t pid_ = -1;
    int port_ = 0;
};

// The server's memory in KiB: resident now, and the most it has held.
long resident_kib(pid_t pid);
long peak_resident_kib(pid_t pid);

// The JSON-RPC error code of an answer text, 0 when it has none.
long long rpc_error_code(const std::string &answer_body);

} // namespace web_testing
