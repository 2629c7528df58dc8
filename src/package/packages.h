// packages.h - the UCI packages the module reads, by name: its own, the
// two it writes for the tunnel, and two that other software owns and the
// module only reads. A store handle names the ones its caller needs.
#pragma once

namespace wg::packages {

inline constexpr const char *wireguard = "wireguard";
inline constexpr const char *network = "network";
inline constexpr const char *firewall = "firewall";
inline constexpr const char *vpnpolicy = "vpnpolicy";  // the route policy's proxy mode
inline constexpr const char *qxipv6 = "qxipv6";        // the platform's IPv6 switch

} // namespace wg::packages
