// bench_root.cpp - making the benchmark roots.
#include "bench_root.h"

namespace bench {

// Keeps the generated package and the network and firewall files in memory, so that
// restore_package can write the same three back at any time. The two files are read from the base
// root before the first restore, which writes them.
BenchRoot::BenchRoot(const PackageShape &shape)
    : RouterRoot(Options{.label = "bench"}), package_(testing_support::generated_package(shape))
{
    network_ = read("/etc/config/network");
    firewall_ = read("/etc/config/firewall");
    restore_package();
    write("/fake/ubus/network.interface.wgclient.status",
          R"({"up":true,"l3_device":"lo","ipv4-address":[{"address":"10.64.0.2","mask":32}]})");
}

void BenchRoot::restore_package() const
{
    write("/etc/config/wireguard", package_);
    write("/etc/config/network", network_);
    write("/etc/config/firewall", firewall_);
}

} // namespace bench
