// http_client.cpp - the HTTP clients and the server process.
#include "http_client.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <jansson.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace web_testing {
namespace {

std::string lower(std::string text)
{
    // The cast to unsigned char matters: std::tolower is undefined for negative char values.
    for (char &c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Binding the source address before connecting is what makes the server see the client at `from`,
// so one machine can play many LAN devices. Returns -1 when either step fails.
int connect_from(const std::string &from, int port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Blocking sends and receives give up after 60 s, so a stuck server fails a test instead of
    // hanging it.
    timeval timeout{60, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    // The source port stays zero, which lets the kernel pick a free one for each connection.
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
    // A hangup or an error also counts as readable; the caller's next read tells it apart from
    // data.
    return poll(&wait_for, 1, timeout_ms) > 0;
}

// Reads one line from fd within timeout_ms; empty when none came.
std::string read_first_line(int fd, int timeout_ms)
{
    std::string line;
    char c;
    while (line.find('\n') == std::string::npos) {
        // Reading single bytes takes nothing beyond the line end. The wait starts anew for each
        // byte, and an end of file returns what came so far.
        if (!readable(fd, timeout_ms) || read(fd, &c, 1) != 1)
            break;
        line.push_back(c);
    }
    return line;
}

std::string json_text(const std::string &text)
{
    json_t *value = json_string(text.c_str());
    // JSON_ENCODE_ANY is needed because a bare string is neither an array nor an object. Text that
    // is not valid UTF-8 gives no value, and the result is then an empty JSON string.
    char *dumped = json_dumps(value, JSON_ENCODE_ANY);
    std::string copy = dumped ? dumped : "\"\"";
    std::free(dumped);
    json_decref(value);
    return copy;
}

long status_kib(pid_t pid, const std::string &field)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // The colon keeps a longer field name with the same start from matching. atol skips the
        // blanks after it and stops at the unit; -1 means that the process or the field was not
        // there.
        if (line.rfind(field + ":", 0) == 0)
            return std::atol(line.c_str() + field.size() + 1);
    }
    return -1;
}

} // namespace

// `extra_headers` must be whole lines ending in CRLF, since the blank line that ends the head
// follows them directly. Only a POST announces its body's type and length.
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
    // The last header line ends where the blank line's CRLFCRLF begins, so `end` is found for it
    // too. With no headers at all, `at` starts beyond `head_end` and the loop is skipped. A
    // repeated header keeps its last value.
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
    // A body cut short or too long for its Content-Length makes the whole answer count as none.
    if (length != answer.headers.end() && answer.body.size() != std::stoul(length->second))
        return HttpAnswer{};
    // The status follows the 9 characters of "HTTP/1.1 ", so "HTTP/1.1 431 ..." gives 431.
    answer.status = std::atoi(raw.c_str() + 9);
    return answer;
}

Client::Client(int port, const std::string &from) : fd_(connect_from(from, port)) {}

Client::~Client()
{
    if (fd_ >= 0)
        close(fd_);
}

// The source gives up its descriptor, so exactly one Client closes it, also when a vector moves
// its elements to grow.
Client::Client(Client &&other) noexcept : fd_(other.fd_), pending_(std::move(other.pending_))
{
    other.fd_ = -1;
}

Client &Client::operator=(Client &&other) noexcept
{
    // Without this check a self-move would close the connection it is meant to keep.
    if (this != &other) {
        if (fd_ >= 0)
            close(fd_);
        fd_ = other.fd_;
        pending_ = std::move(other.pending_);
        other.fd_ = -1;
    }
    return *this;
}

bool Client::send(const std::string &bytes)
{
    std::size_t sent = 0;
    while (fd_ >= 0 && sent < bytes.size()) {
        // One call may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a
        // connection closed by the server into a false result instead of a SIGPIPE that ends the
        // test process.
        ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return fd_ >= 0;
}

// Starts with the bytes read_answer left over, then reads until the server closes, an error comes
// or nothing arrives for `timeout_ms`. What was received is returned in each case.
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

// Takes one answer off a connection that stays open: its length comes from the headers, not from a
// close, and bytes beyond it stay in `pending_` for the next call.
HttpAnswer Client::read_answer(int timeout_ms)
{
    char buffer[65536];
    for (;;) {
        const std::size_t head_end = pending_.find("\r\n\r\n");
        if (head_end != std::string::npos) {
            const std::string head = lower(pending_.substr(0, head_end + 2));
            const std::size_t length = head.find("\r\ncontent-length:");
            // The leading CRLF in the search ties it to the start of a header line; 17 is the
            // length of that search text. An answer without the header counts as having no body.
            const std::size_t body_size =
                length == std::string::npos ? 0 : std::stoul(head.substr(length + 17));
            // With `head_end` at 60 and a body of 10, the answer is complete at 74 bytes: 60, the
            // 4 of the blank line and 10.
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

// Being readable means either data or a close, and the one-byte read decides: a byte means the
// server answered, so the result is false and that byte is gone. A client that never connected
// counts as closed.
bool Client::closed_silently(int timeout_ms)
{
    if (fd_ < 0)
        return true;
    if (!readable(fd_, timeout_ms))
        return false;
    char byte;
    return recv(fd_, &byte, 1, 0) <= 0;
}

// The zero timeout only looks and does not wait. A close by the server or an unread answer makes
// this false.
bool Client::open_and_quiet() { return fd_ >= 0 && !readable(fd_, 0); }

// Reads until the connection ends, so a request that keeps it alive waits out the read timeout.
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

// Values and file content go in unescaped, so they must not contain the boundary. The file part
// comes last, and the closing boundary has two extra dashes.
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

// jansson passes null through these lookups, so a body that is not JSON or has no error gives 0.
long long rpc_error_code(const std::string &answer_body)
{
    json_error_t error;
    json_t *parsed = json_loads(answer_body.c_str(), 0, &error);
    const long long code =
        json_integer_value(json_object_get(json_object_get(parsed, "error"), "code"));
    json_decref(parsed);
    return code;
}

bool ServerProcess::start(const std::vector<std::string> &argv, const std::vector<std::string> &env,
                          const std::string &log_path, std::string &announced)
{
    int out[2];
    if (argv.empty() || pipe2(out, O_CLOEXEC) != 0)
        return false;
    // execve wants writable strings, so the child points into these copies.
    std::vector<std::string> args = argv, environment = env;
    pid_ = fork();
    if (pid_ == 0) {
        // Whoever started it dies: so does the server.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The duplicates on 1 and 2 lose the close-on-exec flag and reach the server; the original
        // descriptors close at the exec.
        dup2(out[1], 1);
        int log = open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        dup2(log, 2);
        std::vector<char *> arg_pointers, env_pointers;
        for (std::string &arg : args)
            arg_pointers.push_back(arg.data());
        arg_pointers.push_back(nullptr);
        for (std::string &entry : environment)
            env_pointers.push_back(entry.data());
        env_pointers.push_back(nullptr);
        // There is no PATH search, so the first argument must be a path, and the server gets only
        // the environment given here.
        execve(arg_pointers[0], arg_pointers.data(), env_pointers.data());
        // _exit leaves the test process's exit handlers and copied output buffers alone.
        _exit(127);
    }
    // With the parent's write end closed, a server that dies early ends the read below at once
    // instead of after 30 s.
    close(out[1]);
    announced = read_first_line(out[0], 30000);
    close(out[0]);
    const std::size_t colon = announced.rfind(':');
    if (colon != std::string::npos)
        port_ = std::atoi(announced.c_str() + colon + 1);
    return pid_ > 0 && port_ > 0;
}

ServerProcess::~ServerProcess()
{
    if (pid_ > 0)
        stop();
}

// Waits without a limit for the server to end. Death by a signal is reported as the shell does, so
// SIGTERM (15) gives 143.
int ServerProcess::stop()
{
    if (pid_ <= 0)
        return -1;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    // Keeps the destructor or a second call from signalling a process id that may since belong to
    // another process.
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

long resident_kib(pid_t pid) { return status_kib(pid, "VmRSS"); }
// VmHWM is the highest resident size so far, so it also shows a peak that has passed.
long peak_resident_kib(pid_t pid) { return status_kib(pid, "VmHWM"); }

} // namespace web_testing
