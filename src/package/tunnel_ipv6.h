// tunnel_ipv6.h - whether the tunnel carries IPv6: one rule for the
// protocol handler that builds the device, the status that reports it and
// the MTU checks that keep it possible.
#pragma once

#include <string>
#include <string_view>

#include "frame/store.h"

namespace wg::tunnel_ipv6 {

// The platform's IPv6 switch, qxipv6.globals.enabled, reads as 1.
bool platform_on(Store &store);

// A peer with this `ipv6_enable` gets its IPv6 address on the tunnel: the
// switch is on and the option is exactly "1". Anything else leaves the
// device without one, as the handler builds it.
inline bool in_use(bool platform_switch_on, std::string_view ipv6_enable)
{
    return platform_switch_on && ipv6_enable == "1";
}

// The rule for a stored peer section ("peer_7").
bool peer_uses_ipv6(Store &store, const std::string &peer_section);

} // namespace wg::tunnel_ipv6
