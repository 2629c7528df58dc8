// serve_http.h - the HTTP side of `rpc-host serve` on GNU libmicrohttpd:
// one thread moves all traffic through the library's epoll loop, and a
// request that needs work elsewhere (a module call, a password check) is
// suspended until its answer is posted back. The routes:
//   POST /rpc     JSON-RPC (serve_rpc.h)
//   POST /upload  a file into the upload folder (serve_form.h)
//   GET  /...     the page's files (serve_static.h)
// Every limit of serve_limits.h is held here or by the library.
#pragma once

#include <memory>
#include <string>

#include "serve_guard.h"
#include "serve_listen.h"
#include "serve_loop.h"
#include "serve_rpc.h"
#include "serve_static.h"

namespace host {

struct TlsFiles {
    std::string key_pem;  // empty: plain HTTP
    std::string certificate_pem;
};

class HttpServer {
public:
    HttpServer(const PageFolder &pages, RpcEndpoint &endpoint, ServeLoop &loop, OwnNames own);
    ~HttpServer();
    HttpServer(const HttpServer &) = delete;
    HttpServer &operator=(const HttpServer &) = delete;

    // Starts serving on the listener's socket, which it takes over.
    bool start(Listener listener, const TlsFiles &tls, std::string &error);
    // Moves traffic until stop_fd becomes readable; then stops accepting.
    void run(int stop_fd);
    // After the worker threads have ended: answers what still waits with
    // 503, sends what it can within a second, and closes every connection.
    void finish();

    // What the library's callbacks work on.
    struct State;

private:
    std::unique_ptr<State> state_;
};

} // namespace host
