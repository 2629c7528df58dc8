// provider_fake.cpp - a small HTTP/1.1 server: one request per connection,
// bodies by Content-Length, "Expect: 100-continue" answered.
#include "provider_fake.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

namespace provider_fake {
namespace {

// Runs an HTTP server on the loopback interface, with an acceptor thread that gives each accepted
// connection a thread of its own. A connection thread reads the head and the body, splits the body
// into form fields, then asks answer_for(), which records the request, blocks while its path is
// held and looks up the reply. mutex_ guards the answers, the recorded requests, the hold state
// and the log path; changed_ wakes both held connections and a test waiting for one. A byte in the
// wake pipe stops the acceptor, after which the destructor can join the connection threads.
constexpr int read_timeout_ms = 10000;
// Checked before each read, so a head can grow past this by one chunk of 16384 bytes, to 81920. It
// does not limit the body.
constexpr std::size_t max_head = 64 * 1024;

int bound_socket(int &port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port left at 0 lets the kernel choose a free one, so getsockname() must follow the bind
    // to learn which.
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        ::close(fd);
        return -1;
    }
    port = ntohs(address.sin_port);
    return fd;
}

bool send_all(int fd, const std::string &data)
{
    std::size_t done = 0;
    while (done < data.size()) {
        // Without MSG_NOSIGNAL a client that hung up early would raise SIGPIPE and end the whole
        // test process; this way it is an ordinary error.
        ssize_t sent = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        done += static_cast<std::size_t>(sent);
    }
    return true;
}

// Reads more bytes into buffer; false on end, error or a silent client.
bool read_more(int fd, std::string &buffer)
{
    pollfd watched{fd, POLLIN, 0};
    if (::poll(&watched, 1, read_timeout_ms) <= 0)
        return false;
    char chunk[16384];
    ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
    if (got <= 0)
        return false;
    buffer.append(chunk, static_cast<std::size_t>(got));
    return true;
}

// The match is case-insensitive and the first one wins. Only text after a line break is looked at,
// so the request line never matches. A missing header gives "".
std::string header_value(const std::string &head, const char *name)
{
    std::size_t at = 0;
    const std::size_t name_length = std::strlen(name);
    while ((at = head.find("\r\n", at)) != std::string::npos) {
        at += 2;
        // The size check keeps the look at the colon inside the head, and the colon keeps a longer
        // header name with the same beginning from matching.
        if (head.size() - at > name_length && strncasecmp(head.c_str() + at, name, name_length) == 0 &&
            head[at + name_length] == ':') {
            std::size_t begin = head.find_first_not_of(' ', at + name_length + 1);
            return head.substr(begin, head.find("\r\n", begin) - begin);
        }
    }
    return {};
}

int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A "%" without two hex digits after it stays as it is, so "%4" at the end is kept. "%2F" becomes
// 2 * 16 + 15 = 47, a slash.
std::string form_decoded(const std::string &text)
{
    std::string decoded;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '+') {
            decoded.push_back(' ');
        } else if (text[at] == '%' && at + 2 < text.size() && hex_digit(text[at + 1]) >= 0 &&
                   hex_digit(text[at + 2]) >= 0) {
            decoded.push_back(static_cast<char>(hex_digit(text[at + 1]) * 16 + hex_digit(text[at + 2])));
            at += 2;
        } else {
            decoded.push_back(text[at]);
        }
    }
    return decoded;
}

// Splits before decoding, so an encoded "&" or "=" stays inside its value. "a=1&&b" gives ("a",
// "1"), ("", "") and ("b", ""); an "&" at the very end adds no field.
std::vector<std::pair<std::string, std::string>> form_fields(const std::string &body)
{
    std::vector<std::pair<std::string, std::string>> fields;
    for (std::size_t at = 0; at < body.size();) {
        std::size_t end = body.find('&', at);
        if (end == std::string::npos)
            end = body.size();
        const std::string pair = body.substr(at, end - at);
        const std::size_t equals = pair.find('=');
        fields.emplace_back(form_decoded(pair.substr(0, equals)),
                            equals == std::string::npos ? "" : form_decoded(pair.substr(equals + 1)));
        at = end + 1;
    }
    return fields;
}

const char *reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    default: return "Status";
    }
}

} // namespace

// The name is compared with the decoded names, case-sensitively.
std::string Request::field(const std::string &name) const
{
    for (const auto &[key, value] : fields)
        if (key == name)
            return value;
    return {};
}

std::string Request::line() const
{
    std::string text = method + " " + path;
    for (const auto &[key, value] : fields)
        text += " " + key + "=" + value;
    return text;
}

ProviderFake::ProviderFake()
{
    listen_fd_ = bound_socket(port_);
    // The pipe is made last, so when any of these steps fails there are no pipe ends to close,
    // only the socket. No thread starts then, and listening() tells the caller.
    if (listen_fd_ < 0 || ::listen(listen_fd_, 16) != 0 || ::pipe2(wake_fds_, O_CLOEXEC) != 0) {
        if (listen_fd_ >= 0)
            ::close(listen_fd_);
        listen_fd_ = -1;
        return;
    }
    acceptor_ = std::thread([this] { serve(); });
}

// The order matters: held requests are let go, then the acceptor stops, then the connections are
// joined, and the descriptors close last, when no thread uses them any more.
ProviderFake::~ProviderFake()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        holding_ = false;
    }
    changed_.notify_all();
    if (wake_fds_[1] >= 0 && ::write(wake_fds_[1], "x", 1) < 0) {
        // The acceptor also ends when the listening socket closes.
    }
    if (acceptor_.joinable())
        acceptor_.join();
    // Only the acceptor adds to this list, and it has ended, so the list can be walked without the
    // lock. Holding the lock here would block a connection still on its way into answer_for().
    for (std::thread &connection : connections_)
        connection.join();
    for (int fd : {listen_fd_, wake_fds_[0], wake_fds_[1]})
        if (fd >= 0)
            ::close(fd);
}

std::string ProviderFake::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void ProviderFake::set_answer(const std::string &path, Answer answer)
{
    std::lock_guard<std::mutex> lock(mutex_);
    answers_[path] = std::move(answer);
}

// One path is held at a time; a second call replaces the first. Requests already waiting stay
// until release(), whatever their path.
void ProviderFake::hold(const std::string &path)
{
    std::lock_guard<std::mutex> lock(mutex_);
    held_path_ = path;
    holding_ = true;
}

bool ProviderFake::wait_until_held(int timeout_ms)
{
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                             [this] { return waiting_ > 0; });
}

void ProviderFake::release()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        holding_ = false;
    }
    changed_.notify_all();
}

std::vector<Request> ProviderFake::requests() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

void ProviderFake::log_to(const std::string &path)
{
    std::lock_guard<std::mutex> lock(mutex_);
    log_path_ = path;
}

void ProviderFake::serve()
{
    for (;;) {
        pollfd watched[2] = {{listen_fd_, POLLIN, 0}, {wake_fds_[0], POLLIN, 0}};
        if (::poll(watched, 2, -1) < 0 && errno == EINTR)
            continue;
        // Looked at before the listening socket, so a stop wins over a connection that is still
        // pending.
        if (watched[1].revents)
            return;
        if (!(watched[0].revents & POLLIN))
            continue;
        int connection = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        std::lock_guard<std::mutex> lock(mutex_);
        // The close follows handle() on all of its return paths. It is also what ends a cut-off
        // answer early for the client.
        connections_.emplace_back([this, connection] {
            handle(connection);
            ::close(connection);
        });
    }
}

Answer ProviderFake::answer_for(const Request &request)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // Recorded and logged before the hold, so a test can already see a request that is still
    // waiting.
    requests_.push_back(request);
    if (!log_path_.empty())
        std::ofstream(log_path_, std::ios::app) << request.line() << "\n";
    if (holding_ && request.path == held_path_) {
        ++waiting_;
        changed_.notify_all();
        // The wait gives the mutex up, so the test can change answers or call release() meanwhile.
        // The answer is looked up only afterwards, so one set during the hold is the one sent.
        changed_.wait(lock, [this] { return !holding_ || stopping_; });
        --waiting_;
    }
    auto found = answers_.find(request.path);
    if (found == answers_.end())
        return Answer{404, "not found\n", "text/plain", false};
    return found->second;
}

// A head that is too long or broken, or a body that stops short, ends the connection with no reply
// and no record.
void ProviderFake::handle(int connection)
{
    std::string buffer;
    std::size_t head_end;
    while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos) {
        if (buffer.size() > max_head || !read_more(connection, buffer))
            return;
    }
    // Keeps the line break of the last header. Without it an empty last value would leave
    // header_value() no character to find, and its substr() would throw.
    const std::string head = buffer.substr(0, head_end + 2);
    Request request;
    const std::size_t method_end = head.find(' ');
    const std::size_t path_end = head.find(' ', method_end + 1);
    if (method_end == std::string::npos || path_end == std::string::npos)
        return;
    request.method = head.substr(0, method_end);
    // A query string stays part of the path, so answers and holds must name it too.
    request.path = head.substr(method_end + 1, path_end - method_end - 1);

    // Without the header the text is "" and the length 0, so a GET goes on with an empty body.
    const std::size_t body_length = std::strtoul(header_value(head, "Content-Length").c_str(), nullptr, 10);
    // Must go out before the body is read, since the client may be holding the body back for it.
    if (strcasecmp(header_value(head, "Expect").c_str(), "100-continue") == 0 &&
        !send_all(connection, "HTTP/1.1 100 Continue\r\n\r\n"))
        return;
    // The reads for the head may already have brought some of the body, or all of it.
    request.body = buffer.substr(head_end + 4);
    while (request.body.size() < body_length)
        if (!read_more(connection, request.body))
            return;
    request.body.resize(body_length);
    request.fields = form_fields(request.body);

    const Answer answer = answer_for(request);
    std::string reply = "HTTP/1.1 " + std::to_string(answer.status) + " " + reason(answer.status) +
                        "\r\nContent-Type: " + answer.content_type +
                        "\r\nContent-Length: " + std::to_string(answer.body.size()) +
                        "\r\nConnection: close\r\n\r\n";
    // The head above has announced the full size. A cut-off body of 5 bytes sends 2 of them.
    reply += answer.cut_off ? answer.body.substr(0, answer.body.size() / 2) : answer.body;
    send_all(connection, reply);
}

} // namespace provider_fake
