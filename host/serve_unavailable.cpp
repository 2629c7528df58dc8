// serve_unavailable.cpp - what `serve` and `passwd` do in a build that was
// not given host/serve.cmake: say so, instead of failing to link.
#if !WG_WEB_HOST
#include <cstdio>

#include "commands.h"
#include "password.h"

namespace host {

int run_serve(const std::string &, const std::vector<std::string> &)
{
    std::fprintf(stderr, "rpc-host: this build has no web server (host/serve.cmake)\n");
    return 2;
}

bool derive_password_key(const std::string &, const std::string &, int, std::string &)
{
    return false;
}

bool bytes_equal(const std::string &, const std::string &) { return false; }

} // namespace host
#endif
