// web_server.cpp - starting and stopping the server, and the HTTP client.
#include "web_server.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <csignal>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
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

int connect_loopback(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval timeout{60, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Reads one line from fd within timeout_ms; empty when none came.
std::string read_first_line(int fd, int timeout_ms)
{
    std::string line;
    char c;
    while (line.find('\n') == std::string::npos) {
        pollfd wait_for{fd, POLLIN, 0};
        if (poll(&wait_for, 1, timeout_ms) <= 0 || read(fd, &c, 1) != 1)
            break;
        line.push_back(c);
    }
    return line;
}

} // namespace

std::string request_text(const std::string &method, const std::string &path,
                         const std::string &body, const std::string &content_type)
{
    std::string text = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                       "Connection: close\r\n";
    if (method == "POST") {
        text += "Content-Type: " + content_type + "\r\n";
        text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    }
    return text + "\r\n" + body;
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

HttpAnswer http_request(int port, const std::string &method, const std::string &path,
                        const std::string &body, const std::string &content_type)
{
    int fd = connect_loopback(port);
    if (fd < 0)
        return HttpAnswer{};
    std::string text = request_text(method, path, body, content_type);
    std::size_t sent = 0;
    while (sent < text.size()) {
        ssize_t n = send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break;  // the server may answer before it has read it all
        sent += static_cast<std::size_t>(n);
    }
    std::string raw;
    char buffer[65536];
    for (;;) {
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        raw.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    return parse_answer(raw);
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

WebServer::WebServer(bool with_password)
{
    if (with_password) {
        testing_support::HostRun set = sandbox_.host({"passwd"}, std::string(password) + "\n");
        EXPECT_EQ(set.exit_code, 0) << set.err;
    }
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return;
    std::vector<std::string> env = sandbox_.environment();
    const std::string binary = build_path("rpc-host");
    const std::string web_dir = source_path("web");
    pid_ = fork();
    if (pid_ == 0) {
        // A test that dies on the way never leaves its server behind.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        dup2(out[1], 1);
        std::vector<char *> envp;
        for (std::string &entry : env)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        execle(binary.c_str(), binary.c_str(), "serve", "--listen", "127.0.0.1:0", "--web",
               web_dir.c_str(), static_cast<char *>(nullptr), envp.data());
        _exit(127);
    }
    close(out[1]);
    const std::string line = read_first_line(out[0], 30000);
    close(out[0]);
    std::size_t colon = line.rfind(':');
    if (colon != std::string::npos)
        port_ = std::atoi(line.c_str() + colon + 1);
    EXPECT_GT(port_, 0) << "the server did not announce its port: " << line;
}

WebServer::~WebServer()
{
    if (pid_ > 0)
        stop();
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

HttpAnswer WebServer::post_rpc(const std::string &body) const
{
    return http_request(port_, "POST", "/rpc", body);
}

testing_support::Json WebServer::rpc(const std::string &body) const
{
    HttpAnswer answer = post_rpc(body);
    testing_support::Json parsed = testing_support::parse_json(answer.body);
    EXPECT_TRUE(json_is_object(parsed.get())) << body << " -> " << answer.body;
    if (!parsed)
        return testing_support::Json(json_object());
    return parsed;
}

std::string WebServer::login() const
{
    testing_support::Json answer = rpc(
        std::string(R"({"jsonrpc":"2.0","id":1,"method":"login","params":{"password":")") +
        password + "\"}}");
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

} // namespace web_testing
