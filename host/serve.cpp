// serve.cpp - `rpc-host serve`: the web page's server. Puts the pieces
// together (page folder, listening socket, sessions, login throttle, the
// module's thread and the host's threads), serves until SIGINT or SIGTERM,
// then lets the running work end and answers what still waits.
#if WG_WEB_HOST
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "commands.h"
#include "module.h"
#include "serve_files.h"
#include "serve_guard.h"
#include "serve_http.h"
#include "serve_limits.h"
#include "serve_listen.h"
#include "serve_loop.h"
#include "serve_options.h"
#include "serve_rpc.h"
#include "serve_static.h"

namespace host {
namespace {

// A PEM key or certificate chain.
constexpr std::size_t pem_file_limit = 64 * 1024;

// SIGINT and SIGTERM end the server through a pipe its loop watches;
// SIGPIPE from a vanished client is caught and ignored. Handlers rather
// than a blocked mask or SIG_IGN, because the module's children inherit
// masks and ignored signals but not handlers. A handler can reach only
// what is global: the pipe's write end, and nothing else.
int stop_pipe_write_end = -1;

void on_stop_signal(int)
{
    const char byte = 1;
    ssize_t ignored = ::write(stop_pipe_write_end, &byte, 1);
    (void)ignored;
}

void on_broken_pipe(int) {}

void install_signal_handlers(int write_end)
{
    stop_pipe_write_end = write_end;
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = on_stop_signal;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    action.sa_handler = on_broken_pipe;
    sigaction(SIGPIPE, &action, nullptr);
}

bool is_loopback(const std::string &address)
{
    return address == "localhost" || address == "::1" || address.rfind("127.", 0) == 0;
}

OwnNames own_names(const ServeOptions &options)
{
    OwnNames own;
    own.names = options.allowed_hosts;
    own.names.push_back("localhost");
    own.names.push_back(lower_case(options.address));
    own.tls = !options.tls_key.empty();
    return own;
}

// Both PEM files whole; an empty one is refused, never taken as no TLS.
bool read_tls_files(const ServeOptions &options, TlsFiles &tls, std::string &error)
{
    if (options.tls_key.empty())
        return true;
    if (!read_small_file(options.tls_key, pem_file_limit, tls.key_pem, error) ||
        !read_small_file(options.tls_cert, pem_file_limit, tls.certificate_pem, error))
        return false;
    if (tls.key_pem.empty() || tls.certificate_pem.empty()) {
        error = (tls.key_pem.empty() ? options.tls_key : options.tls_cert) + " is empty";
        return false;
    }
    return true;
}

int usage(const std::string &problem)
{
    std::fprintf(stderr, "rpc-host: %s\nrpc-host: usage: %s\n", problem.c_str(), serve_usage);
    return 2;
}

} // namespace

int run_serve(const std::string &module_path, const std::vector<std::string> &args)
{
    ServeOptions options;
    std::string error;
    if (!parse_serve_options(args, options, error))
        return usage(error);
    const std::string web_dir = options.web_dir.empty() ? find_web_dir(error) : options.web_dir;
    PageFolder pages;
    if (web_dir.empty() || !pages.open(web_dir, error))
        return usage(error);
    TlsFiles tls;
    if (!read_tls_files(options, tls, error)) {
        std::fprintf(stderr, "rpc-host: %s\n", error.c_str());
        return 1;
    }
    Module module;
    if (!module.load_or_report(module_path))
        return 2;
    int stop_pipe[2];
    if (::pipe2(stop_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::perror("rpc-host: pipe");
        return 1;
    }
    const common::UniqueFd stop_read_end(stop_pipe[0]), stop_write_end(stop_pipe[1]);
    json_object_seed(0);
    install_signal_handlers(stop_write_end.get());

    Listener listener = listen_exclusively(options.address, options.port, error);
    if (!listener.socket.valid()) {
        std::fprintf(stderr, "rpc-host: cannot listen on %s:%d: %s\n", options.address.c_str(),
                     options.port, error.c_str());
        return 1;
    }
    const int port = listener.port;

    ServeLoop loop;
    SessionTable sessions(limits::idle_session_time, limits::session_lifetime,
                          limits::most_sessions);
    LoginThrottle throttle(limits::throttled_addresses);
    WorkQueue module_thread(1);
    WorkQueue host_threads(limits::password_checks_at_once);
    RpcEndpoint endpoint({module, sessions, throttle, module_thread, host_threads,
                          [&loop](std::chrono::milliseconds delay, std::function<void()> job) {
                              loop.after(delay, std::move(job));
                          }});
    HttpServer server(pages, endpoint, loop, own_names(options));
    if (!loop.ready() || !server.start(std::move(listener), tls, error)) {
        std::fprintf(stderr, "rpc-host: %s\n", loop.ready() ? error.c_str() : "no eventfd");
        return 1;
    }
    const bool bracket = options.address.find(':') != std::string::npos;
    std::printf("rpc-host: serving wg_client at %s://%s%s%s:%d/\n",
                tls.key_pem.empty() ? "http" : "https", bracket ? "[" : "",
                options.address.c_str(), bracket ? "]" : "", port);
    std::fflush(stdout);
    if (tls.key_pem.empty() && !is_loopback(options.address))
        std::fprintf(stderr, "rpc-host: plain HTTP beyond loopback: anyone on the LAN can read "
                             "the login; give --tls-cert and --tls-key\n");

    server.run(stop_read_end.get());
    // The module's call and the password checks under way end first; the
    // answers they leave, and 503 for the rest, go out before the close.
    module_thread.stop();
    host_threads.stop();
    server.finish();
    return 0;
}

} // namespace host
#endif
