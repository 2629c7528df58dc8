// mtu.h - the MTUs a caller may give a tunnel or a route: what the kernel
// can take, and what a tunnel that carries IPv6 needs.
#pragma once

namespace wg {

// IPv4's smallest MTU (RFC 791) and the largest an interface field holds.
inline constexpr long long smallest_mtu = 68;
inline constexpr long long largest_mtu = 65535;
// IPv6 needs links of at least 1280 bytes (RFC 8200); the kernel takes its
// addresses off a device set below that.
inline constexpr long long smallest_ipv6_mtu = 1280;

// 0 keeps its stored meaning (the default MTU); any other value must be one
// the kernel can set.
inline bool mtu_acceptable(long long mtu)
{
    return mtu == 0 || (mtu >= smallest_mtu && mtu <= largest_mtu);
}

// An MTU a tunnel carrying IPv6 can run with: 0 (the default) or 1280 up.
inline bool mtu_carries_ipv6(long long mtu) { return mtu == 0 || mtu >= smallest_ipv6_mtu; }

} // namespace wg
