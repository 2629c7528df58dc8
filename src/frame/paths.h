// paths.h - fixed system paths under the root named by $WG_CLIENT_ROOT
// ("/" when unset, so a router uses the paths as they are).
#pragma once

#include <string>
#include <string_view>

namespace wg {

// "/etc/config/wireguard" -> "<root>/etc/config/wireguard".
std::string sys_path(std::string_view system_path);

bool path_exists(const std::string &path);

} // namespace wg
