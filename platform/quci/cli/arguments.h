// arguments.h - the paths and assignments `quci` takes on its command line,
// read and refused the way uci reads and refuses them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "quci/path.h"

namespace quci::cli {

// What is wrong with a path, in uci's words: a path that cannot be read is
// a "Parse error" (too many parts, a bad package or option name); a bad
// form of @-syntax is an "Invalid argument"; a section name that no
// section can have is left to the command (a lookup finds nothing, a
// change is an invalid argument).
enum class PathFault { none, parse, invalid, bad_section };

struct Argument {
    PathFault fault = PathFault::none;
    Path path;
    // After the first '=', when asked for (set, add_list, rename, ...).
    std::optional<std::string> value;
};

// "pkg", "pkg.section", "pkg.section.option" (section also @type[i] and @[i]).
Argument read_path(std::string_view text);
// The same with "=VALUE" after it; no '=' is an invalid argument.
Argument read_assignment(std::string_view text);

} // namespace quci::cli
