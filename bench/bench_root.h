// bench_root.h - generated router roots for the benchmarks: a package of
// N peers in 50 groups with two route rules each, beside the fake tools.
#pragma once

#include <string>

#include <jansson.h>

namespace bench {

struct PackageShape {
    int peers = 1000;
    int groups = 50;
    int rules_per_peer = 2;
    int first_peer_number = 1;  // peers are numbered upward from here
    std::string provider_api;   // base address of the provider fake
};

std::string generate_package(const PackageShape &shape);

// A root under /tmp with the installed files, the fixtures, the fakes and
// the generated package; removed by the destructor.
class BenchRoot {
public:
    explicit BenchRoot(const PackageShape &shape);
    ~BenchRoot();
    BenchRoot(const BenchRoot &) = delete;
    BenchRoot &operator=(const BenchRoot &) = delete;

    const std::string &root() const { return root_; }
    std::string path(const std::string &system_path) const { return root_ + system_path; }
    const std::string &package_text() const { return package_; }
    // Points WG_CLIENT_ROOT and PATH of this process at the root.
    void enter() const;
    // Puts the generated package and the network and firewall packages
    // back (writers change them).
    void restore_package() const;
    void write(const std::string &system_path, const std::string &content) const;

private:
    std::string root_;
    std::string package_;
    std::string network_;
    std::string firewall_;
    std::string path_env_;
};

std::string source_path(const std::string &name);
std::string build_path(const std::string &name);

} // namespace bench
