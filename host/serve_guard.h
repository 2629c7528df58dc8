// serve_guard.h - only the router's own page may call: a request to /rpc
// or /upload is taken only when its Host names this server, its Origin
// (when sent) is that same host, and, for /rpc, its body is declared JSON.
// A foreign page can then neither read answers through a rebound DNS name
// nor post a call as a plain form or a no-cors text: a JSON post from
// another origin needs a preflight, which this server never grants.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace host {

struct OwnNames {
    // Lower case: "localhost", the listen address, the --allow-host names.
    std::vector<std::string> names;
    bool tls = false;  // the scheme an Origin must carry: https or http
};

// Host is NAME, NAME:PORT, [IPV6] or [IPV6]:PORT, and NAME is one of
// names, or the address the connection reached (reached_address; an IP
// literal there can only be the router's own). False with the reason.
bool host_is_own(const char *host, const std::string &reached_address, const OwnNames &own,
                 std::string &why);

// No Origin at all passes (a client that is not a browser); else it must
// be the scheme, host and port of Host.
bool origin_is_own(const char *origin, const char *host, const OwnNames &own, std::string &why);

// "application/json", in any case, with or without parameters.
bool is_json_content_type(const char *content_type);

// A header value fit for the log: printable ASCII, at most 80 characters.
std::string loggable(std::string_view text);

// ASCII letters in lower case, as host names compare.
std::string lower_case(std::string_view text);

} // namespace host
