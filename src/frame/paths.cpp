// paths.cpp - the root prefix of every fixed path the module uses.
#include "frame/paths.h"

#include <cstdlib>
#include <sys/stat.h>

namespace wg {

std::string sys_path(std::string_view system_path)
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

bool path_exists(const std::string &path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

} // namespace wg
