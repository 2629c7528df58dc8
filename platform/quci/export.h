// export.h - a package in UCI's own written form.
#pragma once

#include <string>
#include <string_view>

#include "model.h"

namespace quci {

// A value between single quotes, each ' written as '\''.
std::string quote(std::string_view value);

// The form `uci export` prints ("package NAME" first) or, without that
// line, the form a commit writes: a blank line, then per section
// "config TYPE 'NAME'", its "\toption NAME 'VALUE'" / "\tlist NAME 'VALUE'"
// lines and a blank line.
// `name_anonymous`: anonymous sections carry their cfgXXYYYY names too
// (`uci -n export`), which makes them named sections when read back.
std::string export_package(const Package &package, bool with_package_line, bool name_anonymous = false);

} // namespace quci
