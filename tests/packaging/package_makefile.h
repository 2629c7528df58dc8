// package_makefile.h - what the OpenWrt package Makefile declares, read
// from its text as the SDK reads it: each package's dependencies, the files
// its install section copies out of the install tree, its conffiles and its
// maintainer scripts.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

namespace packaging_tests {

// One copy of an install section: a file (or, with $(CP), a folder) of the
// install tree to a path of the package.
struct PackageCopy {
    std::string tool;    // INSTALL_BIN, INSTALL_DATA, INSTALL_CONF or CP
    std::string source;  // path in the install tree, "/usr/bin/rpc-host"
    std::string target;  // path on the router
};

struct PackageSection {
    std::string name;
    std::vector<std::string> depends;  // package names, the "+" taken off
    std::vector<PackageCopy> copies;
    std::set<std::string> conffiles;
    std::map<std::string, std::string> scripts;  // "postinst" -> shell text
};

struct PackageMakefile {
    std::map<std::string, PackageSection> packages;  // by name, as built
    std::string version, license, maintainer;
    // What the text does that the SDK would refuse or that makes no package
    // file: a copy from outside the install tree, into a folder that the
    // section did not make, a make reference left in a script, ...
    std::vector<std::string> faults;
};

PackageMakefile read_package_makefile(const std::string &text);

// The package's Makefile in the source tree.
std::string package_makefile_path();

} // namespace packaging_tests
