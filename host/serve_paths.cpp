// serve_paths.cpp - joining the root prefix and a fixed system path.
#include "serve_paths.h"

#include <cstdlib>

namespace host {

std::string under_root(std::string_view system_path)
{
    const char *root = std::getenv("WG_CLIENT_ROOT");
    std::string joined = (root && *root) ? root : "/";
    while (joined.size() > 1 && joined.back() == '/')
        joined.pop_back();
    if (joined == "/")
        joined.clear();
    joined.append(system_path);
    return joined;
}

} // namespace host
