// serve_options.h - the command line of `rpc-host serve`:
//   serve [--listen ADDR:PORT] [--web DIR] [--allow-host NAME]...
//         [--tls-cert FILE --tls-key FILE]
#pragma once

#include <string>
#include <vector>

namespace host {

struct ServeOptions {
    std::string address = "127.0.0.1";  // an IP address or a host name
    int port = 8080;                    // 0: one the system picks
    std::string web_dir;                // empty: found beside the binary
    // Names besides the address the server was reached at and "localhost"
    // by which the page may be reached, in lower case.
    std::vector<std::string> allowed_hosts;
    std::string tls_cert;  // PEM files; both or neither
    std::string tls_key;
};

constexpr const char *serve_usage =
    "serve [--listen ADDR:PORT] [--web DIR] [--allow-host NAME]... "
    "[--tls-cert FILE --tls-key FILE]";

// False with the reason in error for an unknown option, a missing value,
// a bad listen address or host name, or only one of the TLS files.
bool parse_serve_options(const std::vector<std::string> &args, ServeOptions &options,
                         std::string &error);

// The page's folder when none is given: `www` beside the running binary,
// else `../share/wg_client/www` from its folder (the installed layout).
// Empty, with the places looked at in error, when neither is a folder.
std::string find_web_dir(std::string &error);

} // namespace host
