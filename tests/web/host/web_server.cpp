// web_server.cpp - starting and stopping the server, and the HTTP clients.
#include "web_server.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <csignal>
#include <cstring>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace web_testing {
namespace {

using testing_support::build_path;
using testing_support::source_path;

std::string lower(std::string text)
{
    for (char &c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

int connect_from(const std::string &from, int port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval timeout{60, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    sockaddr_in source{};
    source.sin_family = AF_INET;
    inet_pton(AF_INET, from.c_str(), &source.sin_addr);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr *>(&source), sizeof source) != 0 ||
        connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Waits up to timeout_ms for fd to be readable; false on a timeout.
bool readable(int fd, int timeout_ms)
{
    pollfd wait_for{fd, POLLIN, 0};
    return poll(&wait_for, 1, timeout_ms) > 0;
}

// Reads one line from fd within timeout_ms; empty when none came.
std::string read_first_line(int fd, int timeout_ms)
{
    std::string line;
    char c;
    while (line.find('\n') == std::string::npos) {
        if (!readable(fd, timeout_ms) || read(fd, &c, 1) != 1)
            break;
        line.push_back(c);
    }
    return line;
}

std::string json_text(const std::string &text)
{
    testing_support::Json value(json_string(text.c_str()));
    return testing_support::dump_json(value.get());
}

} // namespace

std::string request_text(const std::string &method, const std::string &path,
                         const std::string &body, const std::string &content_type,
                         const std::string &extra_headers, bool keep_alive, const std::string &host)
{
    std::string text = method + " " + path + " HTTP/1.1\r\nHost: " + host + "\r\n";
    if (!keep_alive)
        text += "Connection: close\r\n";
    if (method == "POST") {
        text += "Content-Type: " + content_type + "\r\n";
        text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    }
    return text + extra_headers + "\r\n" + body;
}

HttpAnswer parse_answer(const std::string &raw)
{
    HttpAnswer answer;
    std::size_t head_end = raw.find("\r\n\r\n");
    if (raw.rfind("HTTP/1.1 ", 0) != 0 || head_end == std::string::npos)
        return answer;
    std::size_t line_end = raw.find("\r\n");
    for (std::size_t at = line_end + 2; at < head_end;) {
        std::size_t end = raw.find("\r\n", at);
        std::string line = raw.substr(at, end - at);
        std::size_t colon = line.find(':');
        if (colon != std::string::npos)
            answer.headers[lower(line.substr(0, colon))] =
                line.substr(line.find_first_not_of(' ', colon + 1));
        at = end + 2;
    }
    answer.body = raw.substr(head_end + 4);
    auto length = answer.headers.find("content-length");
    if (length != answer.headers.end() && answer.body.size() != std::stoul(length->second))
        return HttpAnswer{};
    answer.status = std::atoi(raw.c_str() + 9);
    return answer;
}

Client::Client(int port, const std::string &from) : fd_(connect_from(from, port)) {}

Client::~Client()
{
    if (fd_ >= 0)
        close(fd_);
}

Client::Client(Client &&other) noexcept : fd_(other.fd_), pending_(std::move(other.pending_))
{
    other.fd_ = -1;
}

bool Client::send(const std::string &bytes)
{
    std::size_t sent = 0;
    while (fd_ >= 0 && sent < bytes.size()) {
        ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return fd_ >= 0;
}

std::string Client::read_to_end(int timeout_ms)
{
    std::string raw = std::move(pending_);
    pending_.clear();
    char buffer[65536];
    while (fd_ >= 0 && readable(fd_, timeout_ms)) {
        ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        raw.append(buffer, static_cast<std::size_t>(n));
    }
    return raw;
}

HttpAnswer Client::read_answer(int timeout_ms)
{
    char buffer[65536];
    for (;;) {
        const std::size_t head_end = pending_.find("\r\n\r\n");
        if (head_end != std::string::npos) {
            const std::string head = lower(pending_.substr(0, head_end + 2));
            const std::size_t length = head.find("\r\ncontent-length:");
            const std::size_t body_size =
                length == std::string::npos ? 0 : std::stoul(head.substr(length + 17));
            if (pending_.size() >= head_end + 4 + body_size) {
                HttpAnswer answer = parse_answer(pending_.substr(0, head_end + 4 + body_size));
                pending_.erase(0, head_end + 4 + body_size);
                return answer;
            }
        }
        if (fd_ < 0 || !readable(fd_, timeout_ms))
            return HttpAnswer{};
        ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
        if (n <= 0)
            return HttpAnswer{};
        pending_.append(buffer, static_cast<std::size_t>(n));
    }
}

bool Client::closed_silently(int timeout_ms)
{
    if (fd_ < 0)
        return true;
    if (!readable(fd_, timeout_ms))
        return false;
    char byte;
    return recv(fd_, &byte, 1, 0) <= 0;
}

bool Client::open_and_quiet() { return fd_ >= 0 && !readable(fd_, 0); }

HttpAnswer send_request(int port, const std::string &request, const std::string &from)
{
    Client client(port, from);
    // The server may answer before it has read it all.
    client.send(request);
    return parse_answer(client.read_to_end());
}

HttpAnswer http_request(int port, const std::string &method, const std::string &path,
                        const std::string &body, const std::string &content_type)
{
    return send_request(port, request_text(method, path, body, content_type));
}

MultipartBody multipart(const std::vector<std::pair<std::string, std::string>> &fields,
                        const std::string &file_name, const std::string &file_content)
{
    const std::string boundary = "----wgclienttestboundary7MA4YWxk";
    MultipartBody result{"multipart/form-data; boundary=" + boundary, ""};
    for (const auto &[name, value] : fields)
        result.body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name +
                       "\"\r\n\r\n" + value + "\r\n";
    result.body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; "
                   "filename=\"" + file_name + "\"\r\nContent-Type: application/octet-stream"
                   "\r\n\r\n" + file_content + "\r\n--" + boundary + "--\r\n";
    return result;
}

std::string login_body(const std::string &password)
{
    return R"({"jsonrpc":"2.0","id":1,"method":"login","params":{"password":)" +
           json_text(password) + "}}";
}

WebServer::WebServer(bool with_password) : WebServer(Options{with_password, {}, "", ""}) {}

WebServer::WebServer(Options options)
{
    if (options.with_password) {
        testing_support::HostRun set = sandbox_.host({"passwd"}, std::string(password) + "\n");
        EXPECT_EQ(set.exit_code, 0) << set.err;
    }
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return;
    std::vector<std::string> env = sandbox_.environment();
    const std::string binary = options.binary.empty() ? build_path("rpc-host") : options.binary;
    std::vector<std::string> argv = {binary, "--module", build_path("wg_client.so"), "serve",
                                     "--listen", "127.0.0.1:0"};
    if (options.binary.empty()) {
        argv.push_back("--web");
        argv.push_back(options.web_dir.empty() ? source_path("web") : options.web_dir);
    }
    argv.insert(argv.end(), options.arguments.begin(), options.arguments.end());
    log_path_ = sandbox_.path("/server.log");
    pid_ = fork();
    if (pid_ == 0) {
        // A test that dies on the way never leaves its server behind.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        dup2(out[1], 1);
        int log = open(log_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        dup2(log, 2);
        std::vector<char *> args, envp;
        for (std::string &arg : argv)
            args.push_back(arg.data());
        args.push_back(nullptr);
        for (std::string &entry : env)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        execve(binary.c_str(), args.data(), envp.data());
        _exit(127);
    }
    close(out[1]);
    const std::string line = read_first_line(out[0], 30000);
    close(out[0]);
    std::size_t colon = line.rfind(':');
    if (colon != std::string::npos)
        port_ = std::atoi(line.c_str() + colon + 1);
    EXPECT_GT(port_, 0) << "the server did not announce its port: " << line << log();
}

WebServer::~WebServer()
{
    if (pid_ > 0)
        stop();
}

std::string WebServer::log() const
{
    std::ifstream in(log_path_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

int WebServer::stop()
{
    if (pid_ <= 0)
        return -1;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

HttpAnswer WebServer::post_rpc(const std::string &body, const std::string &from) const
{
    return send_request(port_, request_text("POST", "/rpc", body, "application/json"), from);
}

testing_support::Json WebServer::rpc(const std::string &body, const std::string &from) const
{
    HttpAnswer answer = post_rpc(body, from);
    testing_support::Json parsed = testing_support::parse_json(answer.body);
    EXPECT_TRUE(json_is_object(parsed.get())) << body << " -> " << answer.body;
    if (!parsed)
        return testing_support::Json(json_object());
    return parsed;
}

std::string WebServer::login(const std::string &from) const
{
    testing_support::Json answer = rpc(login_body(password), from);
    json_t *session = json_object_get(json_array_get(json_object_get(answer.get(), "result"), 1),
                                      "session");
    EXPECT_TRUE(json_is_string(session)) << testing_support::dump_json(answer.get());
    return json_is_string(session) ? json_string_value(session) : "";
}

testing_support::Json WebServer::call(const std::string &session, const std::string &method,
                                      const std::string &params) const
{
    testing_support::Json answer =
        rpc(R"({"jsonrpc":"2.0","id":7,"method":"call","params":[")" + session +
            R"(","wg_client",")" + method + "\"," + params + "]}");
    json_t *result = json_object_get(answer.get(), "result");
    EXPECT_EQ(json_array_size(result), 2u) << testing_support::dump_json(answer.get());
    EXPECT_EQ(json_integer_value(json_array_get(result, 0)), 0);
    json_t *object = json_array_get(result, 1);
    EXPECT_TRUE(json_is_object(object)) << testing_support::dump_json(answer.get());
    return testing_support::Json(json_is_object(object) ? json_incref(object) : json_object());
}

namespace {

long status_kib(pid_t pid, const std::string &field)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0)
            return std::atol(line.c_str() + field.size() + 1);
    }
    return -1;
}

} // namespace

long resident_kib(pid_t pid) { return status_kib(pid, "VmRSS"); }
long peak_resident_kib(pid_t pid) { return status_kib(pid, "VmHWM"); }

long long rpc_error_code(const std::string &answer_body)
{
    json_error_t error;
    testing_support::Json parsed(json_loads(answer_body.c_str(), 0, &error));
    return json_integer_value(json_object_get(json_object_get(parsed.get(), "error"), "code"));
}

} // namespace web_testing
