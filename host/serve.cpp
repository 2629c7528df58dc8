// serve.cpp - `rpc-host serve`: the HTTP server of the router's web page,
// with POST /rpc (JSON-RPC), POST /upload (multipart) and the page files.
#if WG_WEB_HOST
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <cstdlib>
#include <httplib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "commands.h"
#include "module.h"
#include "serve_rpc.h"
#include "serve_static.h"
#include "serve_upload.h"

namespace host {
namespace {

constexpr const char *default_listen = "127.0.0.1:8080";
// A method's params are small; the longest, a peer's allowed IPs, is 4 KiB.
constexpr std::size_t rpc_body_limit = 64 * 1024;
// Room for the multipart framing around the largest upload.
constexpr std::size_t request_body_limit = upload_size_limit + 64 * 1024;
constexpr std::chrono::seconds session_idle_timeout{600};
constexpr std::size_t most_sessions = 32;
constexpr std::size_t worker_threads = 16;

struct ServeOptions {
    std::string address = "127.0.0.1";
    int port = 8080;
    std::string web_dir = RPC_HOST_WEB_DIR;
};

bool parse_listen(const std::string &text, ServeOptions &options)
{
    std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size())
        return false;
    std::string address = text.substr(0, colon);
    if (address.size() > 2 && address.front() == '[' && address.back() == ']')
        address = address.substr(1, address.size() - 2);
    const std::string port = text.substr(colon + 1);
    if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
        return false;
    int number = std::atoi(port.c_str());
    if (number > 65535)
        return false;
    options.address = address;
    options.port = number;
    return true;
}

bool parse_options(const std::vector<std::string> &args, ServeOptions &options)
{
    for (std::size_t i = 0; i < args.size(); i += 2) {
        if (i + 1 >= args.size())
            return false;
        if (args[i] == "--listen") {
            if (!parse_listen(args[i + 1], options))
                return false;
        } else if (args[i] == "--web") {
            options.web_dir = args[i + 1];
        } else {
            return false;
        }
    }
    return true;
}

// A browser opens many connections at once; the server may hold as many
// descriptors as the system lets it.
void raise_descriptor_limit()
{
    rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// SIGINT and SIGTERM end the server through a pipe that a watcher thread
// reads; SIGPIPE from a vanished client is caught and ignored. Handlers
// rather than a blocked mask or SIG_IGN, because the module's children
// inherit masks and ignored signals but not handlers.
int stop_pipe[2] = {-1, -1};

void on_stop_signal(int)
{
    const char byte = 1;
    ssize_t ignored = ::write(stop_pipe[1], &byte, 1);
    (void)ignored;
}

void on_broken_pipe(int) {}

void install_signal_handlers()
{
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = on_stop_signal;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    action.sa_handler = on_broken_pipe;
    sigaction(SIGPIPE, &action, nullptr);
}

void answer_json(httplib::Response &res, int status, const std::string &body)
{
    res.status = status;
    res.set_content(body, "application/json");
}

std::string compact(json_t *answer)
{
    char *dumped = json_dumps(answer, JSON_COMPACT);
    std::string body = dumped ? dumped : "{}";
    std::free(dumped);
    json_decref(answer);
    return body;
}

std::string upload_refused(const std::string &reason)
{
    return compact(json_pack("{s:{s:s}}", "error", "message", reason.c_str()));
}

std::string upload_placed(const std::string &file_name, std::size_t size)
{
    return compact(json_pack("{s:{s:s,s:I}}", "result", "filename", file_name.c_str(), "size",
                             static_cast<json_int_t>(size)));
}

void handle_upload(RpcEndpoint &endpoint, const httplib::Request &req, httplib::Response &res)
{
    if (!req.is_multipart_form_data() || !req.has_file("session") || !req.has_file("file"))
        return answer_json(res, 400, upload_refused("a form with session and file is required"));
    if (!endpoint.session_is_live(req.get_file_value("session").content))
        return answer_json(res, 403, upload_refused("Access denied: log in again"));
    const httplib::MultipartFormData file = req.get_file_value("file");
    std::string error;
    if (!endpoint.place_upload_between_calls(file.filename, file.content, error))
        return answer_json(res, 400, upload_refused(error));
    answer_json(res, 200, upload_placed(file.filename, file.content.size()));
}

void set_security_headers(httplib::Server &server)
{
    server.set_default_headers({
        {"Cache-Control", "no-store"},
        {"X-Content-Type-Options", "nosniff"},
        {"X-Frame-Options", "DENY"},
        {"Referrer-Policy", "no-referrer"},
        {"Content-Security-Policy",
         "default-src 'self'; img-src 'self' data:; object-src 'none'; base-uri 'none'; "
         "form-action 'none'; frame-ancestors 'none'"},
    });
}

} // namespace

int run_serve(const std::string &module_path, const std::vector<std::string> &args)
{
    ServeOptions options;
    if (!parse_options(args, options)) {
        std::fprintf(stderr, "rpc-host: usage: serve [--listen ADDR:PORT] [--web DIR]"
                             " (default %s)\n", default_listen);
        return 2;
    }
    Module module;
    if (!module.load_or_report(module_path))
        return 2;
    if (::pipe2(stop_pipe, O_CLOEXEC) != 0) {
        std::perror("rpc-host: pipe");
        return 1;
    }
    json_object_seed(0);
    raise_descriptor_limit();
    install_signal_handlers();

    SessionTable sessions(session_idle_timeout, most_sessions);
    LoginThrottle throttle;
    RpcEndpoint endpoint(module, sessions, throttle, [](std::chrono::milliseconds delay) {
        std::this_thread::sleep_for(delay);
    });

    httplib::Server server;
    server.new_task_queue = [] { return new httplib::ThreadPool(worker_threads); };
    server.set_payload_max_length(request_body_limit);
    server.set_read_timeout(10);
    server.set_write_timeout(10);
    server.set_keep_alive_timeout(3);
    set_security_headers(server);

    server.Post("/rpc", [&](const httplib::Request &req, httplib::Response &res) {
        if (req.body.size() > rpc_body_limit)
            return answer_json(res, 413, rpc_error_answer(rpc_too_large, "Request too large"));
        answer_json(res, 200, endpoint.answer(req.body));
    });
    server.Post("/upload", [&](const httplib::Request &req, httplib::Response &res) {
        handle_upload(endpoint, req, res);
    });
    server.Get(".*", [&](const httplib::Request &req, httplib::Response &res) {
        PageFile file;
        if (!read_page_file(options.web_dir, req.path, file)) {
            res.status = 404;
            res.set_content("Not found\n", "text/plain");
            return;
        }
        res.set_content(file.content, file.mime_type.c_str());
    });
    // Bodies past the server's own limit are refused before any handler
    // runs; they still get an answer in the form the caller reads.
    server.set_error_handler([](const httplib::Request &req, httplib::Response &res) {
        if (res.status != 413)
            return;
        if (req.path == "/rpc")
            answer_json(res, 413, rpc_error_answer(rpc_too_large, "Request too large"));
        else if (req.path == "/upload")
            answer_json(res, 413, upload_refused("the file is larger than the upload limit"));
    });

    // The library listens with a backlog of 5, so a burst of connections
    // (a page load, or many clients at once) would wait for SYN retries;
    // the listening socket is noted here and given the system's backlog.
    int listening_socket = -1;
    server.set_socket_options([&listening_socket](socket_t socket) {
        httplib::default_socket_options(socket);
        listening_socket = socket;
    });
    int port = options.port == 0 ? server.bind_to_any_port(options.address)
                                 : (server.bind_to_port(options.address, options.port)
                                        ? options.port
                                        : -1);
    if (port > 0 && listening_socket >= 0)
        ::listen(listening_socket, SOMAXCONN);
    if (port <= 0) {
        std::fprintf(stderr, "rpc-host: cannot listen on %s:%d\n", options.address.c_str(),
                     options.port);
        return 1;
    }
    const bool bracket = options.address.find(':') != std::string::npos;
    std::printf("rpc-host: serving wg_client at http://%s%s%s:%d/\n", bracket ? "[" : "",
                options.address.c_str(), bracket ? "]" : "", port);
    std::fflush(stdout);

    std::atomic<bool> finished{false};
    std::thread watcher([&server, &finished] {
        char byte;
        while (::read(stop_pipe[0], &byte, 1) < 0 && errno == EINTR) {
        }
        // A signal may come before the accept loop runs; stop() is only
        // heard by a running server.
        while (!finished && !server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        server.stop();
    });
    const bool listened = server.listen_after_bind();
    finished = true;
    on_stop_signal(0);
    watcher.join();
    return listened ? 0 : 1;
}

} // namespace host
#endif
