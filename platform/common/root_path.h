// root_path.h - every fixed system path is taken under $WG_CLIENT_ROOT.
// A router leaves the variable unset and gets the paths as they are; tests
// and the demo point it at a sandbox. Header-only so each library keeps it
// private.
#pragma once

#include <cstdlib>
#include <string>
#include <string_view>

namespace platform {

// "/etc/config/wireguard" -> "$WG_CLIENT_ROOT/etc/config/wireguard".
inline std::string root_path(std::string_view system_path)
{
    const char *root = std::getenv("WG_CLIENT_ROOT");
    std::string path = (root && *root) ? root : "";
    while (!path.empty() && path.back() == '/')
        path.pop_back();
    if (!system_path.empty() && system_path.front() != '/')
        path.push_back('/');
    path.append(system_path);
    return path;
}

} // namespace platform
