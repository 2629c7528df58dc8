// network_namespace.h - a network namespace of a test's own, laid out as a
// router: a stand-in `wgclient` device (no WireGuard device can exist on
// this machine), a WAN device holding the IPv4 and IPv6 default routes and a
// LAN device. The machine's own routes are never touched.
#pragma once

#include <random>
#include <sstream>
#include <string>
#include <unistd.h>

#include "frame/quoting.h"
#include "support/sandbox.h"

namespace testing_support {

inline const std::string wan_default = "default via 198.51.100.1 dev eth0";
inline const std::string wan_default6 = "default via 2001:db8:100::1 dev eth0 metric 1024";
inline const std::string lan_route = "192.168.8.0/24 dev lanx proto kernel scope link src 192.168.8.1";

// A network namespace, deleted again with everything in it.
class Namespace {
public:
    explicit Namespace(const Sandbox &sandbox) : sandbox_(sandbox)
    {
        std::random_device random;
        name_ = "wgr-" + std::to_string(::getpid()) + "-" + std::to_string(random() % 1000000);
        sandbox_.shell("ip netns add " + name_ + " 2>&1", &status_);
    }
    ~Namespace()
    {
        if (created())
            sandbox_.shell("ip netns del " + name_);
    }
    Namespace(const Namespace &) = delete;
    Namespace &operator=(const Namespace &) = delete;

    bool created() const { return status_ == 0; }
    // For `ip link set DEVICE netns NAME`.
    const std::string &name() const { return name_; }

    // A shell line run inside, with the build's tools (rpc-host, quci) on
    // PATH; stderr joins stdout.
    std::string run(const std::string &line, int *status = nullptr) const
    {
        return sandbox_.shell("ip netns exec " + name_ + " env PATH=\"" + build_path("") +
                                  ":$PATH\" sh -c " + wg::shell_quote(line) + " 2>&1",
                              status);
    }

    // The router's devices: the tunnel stand-in (a dummy device where the
    // kernel has them, else one end of a veth pair), WAN and LAN.
    bool make_router_devices() const
    {
        int status = 0;
        run("ip link add wgclient type dummy || ip link add wgclient type veth peer name wgpeer",
            &status);
        if (status != 0)
            return false;
        run("set -e; ip link add eth0 type veth peer name wanpeer;"
            " ip link add lanx type veth peer name lanpeer;"
            " for device in lo wgclient wgpeer eth0 wanpeer lanx lanpeer; do"
            "   ip link set \"$device\" up 2>/dev/null || true; done;"
            " ip addr add 10.9.0.2/24 dev wgclient;"
            " ip -6 addr add 2001:db8:9::2/64 dev wgclient nodad;"
            " ip addr add 198.51.100.2/24 dev eth0;"
            " ip -6 addr add 2001:db8:100::2/64 dev eth0 nodad;"
            " ip addr add 192.168.8.1/24 dev lanx;"
            " ip route add default via 198.51.100.1 dev eth0;"
            " ip -6 route add default via 2001:db8:100::1 dev eth0",
            &status);
        return status == 0;
    }

    // Every route and rule of the namespace, for a before-and-after check;
    // without the local routes of IPv6 link-local addresses, which the
    // kernel adds a moment after a device comes up, whenever that is.
    std::string routing_dump() const
    {
        std::istringstream in(run("ip -4 route show table all; ip -6 route show table all;"
                                  " ip -4 rule show; ip -6 rule show"));
        std::string kept;
        for (std::string line; std::getline(in, line);)
            if (line.rfind("local fe80:", 0) != 0 && line.rfind("anycast fe80:", 0) != 0)
                kept += line + "\n";
        return kept;
    }

private:
    const Sandbox &sandbox_;
    std::string name_;
    int status_ = -1;
};

// The line of `ip route show` output for a destination, "" when none.
inline std::string route_line(const std::string &routes, const std::string &destination)
{
    std::istringstream in(routes);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(destination + " ", 0) == 0)
            return line;
    return "";
}

inline bool holds(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

} // namespace testing_support
