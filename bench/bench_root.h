// bench_root.h - router roots for the benchmarks: a generated package of N
// peers beside the fake tools, put back before every call of a writer.
#pragma once

#include <string>

#include "support/generated_package.h"
#include "support/router_root.h"

namespace bench {

using testing_support::build_path;
using testing_support::PackageShape;
using testing_support::source_path;

class BenchRoot : public testing_support::RouterRoot {
public:
    explicit BenchRoot(const PackageShape &shape);

    const std::string &package_text() const { return package_; }
    // Puts the generated package and the network and firewall packages
    // back (writers change them).
    void restore_package() const;

private:
    std::string package_;
    std::string network_;
    std::string firewall_;
};

} // namespace bench
