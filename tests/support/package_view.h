// package_view.h - reading a package back the way a user would, through
// the `quci show` command, to check exactly which options a call left.
#pragma once

#include <map>
#include <string>

#include "support/sandbox.h"

namespace testing_support {

using Options = std::map<std::string, std::string>;

// The options of one section ("wireguard.peer_5"), list items joined by
// blanks; empty when the section does not exist.
Options section_options(const Sandbox &sandbox, const std::string &section);

// The type of the section, "" when it does not exist.
std::string section_type(const Sandbox &sandbox, const std::string &section);

// True when `quci show PACKAGE` parses the package file.
bool package_parses(const Sandbox &sandbox, const std::string &package = "wireguard");

// Every "pkg.section" of the given type, in file order.
std::vector<std::string> sections_of_type(const Sandbox &sandbox, const std::string &package,
                                          const std::string &type);

} // namespace testing_support
