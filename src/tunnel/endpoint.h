// endpoint.h - a peer's `end_point` split into the host and port that the
// status answer shows.
#pragma once

#include <string>
#include <string_view>

namespace wg {

struct Endpoint {
    std::string host;  // at most 127 characters
    std::string port;  // at most 7 characters
};

// "[v6]:port" gives the address without brackets and the port; "[v6]"
// without a port gives port ""; a bracket never closed gives both "".
// Otherwise the host is the text before the first ':' and the port the
// word after it.
Endpoint split_endpoint(std::string_view end_point);

} // namespace wg
