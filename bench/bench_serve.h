// bench_serve.h - a method answered through `rpc-host serve`, as the web
// page asks for it: the host started on a loopback port with a password,
// logged in once, and the call posted with the request headers a browser
// sends (or with none), its whole answer read.
#pragma once

#include <string>

#include "bench_root.h"
#include "common/unique_fd.h"

namespace bench {

class ServedHost {
public:
    // Starts the host on the root; `ready()` tells whether it serves.
    explicit ServedHost(const BenchRoot &root);
    ~ServedHost();
    ServedHost(const ServedHost &) = delete;
    ServedHost &operator=(const ServedHost &) = delete;

    bool ready() const { return !session_.empty(); }
    // Posts the call; `accept_encoding` as a browser sends it ("gzip,
    // deflate, br") or "identity". The size of the body read, 0 on a failure.
    std::size_t call(const std::string &method, const std::string &params, const std::string &accept_encoding);

private:
    int pid_ = -1;
    common::UniqueFd output_; // the host's standard output, read up to its first line
    int port_ = 0;
    std::string session_;
};

} // namespace bench
