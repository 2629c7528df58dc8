// root_path.h - every fixed system path is taken under $WG_CLIENT_ROOT.
// A router leaves the variable unset and gets the paths as they are; tests
// and the demo point it at a sandbox. The module, the host and the
// platform stand-ins all join paths here, so they always name one file.
#pragma once

#include <string>
#include <string_view>

namespace common {

// "/etc/config/wireguard" -> "$WG_CLIENT_ROOT/etc/config/wireguard". The
// root loses its trailing slashes; a path that does not start with "/"
// gets one, so the two never run together.
std::string root_path(std::string_view system_path);

} // namespace common
