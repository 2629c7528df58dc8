// root_path.cpp - joining the root and a fixed system path.
#include "common/root_path.h"

#include <cstdlib>

namespace common {

std::string root_path(std::string_view system_path)
{
    const char *root = std::getenv("WG_CLIENT_ROOT");
    std::string path = (root && *root) ? root : "";
    while (!path.empty() && path.back() == '/')
        path.pop_back();
    if (system_path.empty() || system_path.front() != '/')
        path.push_back('/');
    path.append(system_path);
    return path;
}

} // namespace common
