// serve_paths.h - the fixed paths the web host uses, taken under the root
// named by $WG_CLIENT_ROOT exactly as the module takes its own.
#pragma once

#include <string>
#include <string_view>

namespace host {

// "/tmp/wg_upload" -> "<root>/tmp/wg_upload"; the root is "/" when unset.
std::string under_root(std::string_view system_path);

} // namespace host
