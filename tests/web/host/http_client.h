// http_client.h - talking to `rpc-host serve` as LAN devices do: plain
// HTTP clients, each from a loopback address of its choice (127.0.0.x
// stand for the devices of a LAN: the server counts connections and failed
// logins per address), and the server as a child process. Shared by the
// web host's tests and its attack benchmark; nothing here fails a test.
#pragma once

#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace web_testing {

constexpr const char *owner_address = "127.0.0.1";

struct HttpAnswer {
    int status = 0;  // 0 when no well-formed answer came
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
};

// The whole text of a request; extra_headers are whole lines, each ending
// in "\r\n". Without keep_alive the request asks for the connection to
// close after it.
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
    Client &operator=(Client &&other) noexcept;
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
// One request of its own from 127.0.0.1 ("Connection: close").
HttpAnswer http_request(int port, const std::string &method, const std::string &path,
                        const std::string &body = "",
                        const std::string &content_type = "application/json");

// A multipart/form-data body of text fields and one file.
struct MultipartBody {
    std::string content_type;
    std::string body;
};
MultipartBody multipart(const std::vector<std::pair<std::string, std::string>> &fields,
                        const std::string &file_name, const std::string &file_content);

// A JSON-RPC login request text, and the error code of an answer text
// (0 when it has none).
std::string login_body(const std::string &password);
long long rpc_error_code(const std::string &answer_body);

// `rpc-host serve` as a child process that announces its port; stopped by
// SIGTERM at the latest when this ends, or when the process that made it
// dies.
class ServerProcess {
public:
    ServerProcess() = default;
    // argv[0] is the binary; stderr goes to log_path.
    bool start(const std::vector<std::string> &argv, const std::vector<std::string> &env,
               const std::string &log_path, std::string &announced);
    ~ServerProcess();
    ServerProcess(const ServerProcess &) = delete;
    ServerProcess &operator=(const ServerProcess &) = delete;

    pid_t pid() const { return pid_; }
    int port() const { return port_; }
    // SIGTERM, then the exit status (128 + the signal when killed).
    int stop();

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

// A process's memory in KiB: resident now, and the most it has held.
long resident_kib(pid_t pid);
long peak_resident_kib(pid_t pid);

} // namespace web_testing
