// tunnel_ipv6.cpp - reading the IPv6 switch and a peer's wish for IPv6.
#include "package/tunnel_ipv6.h"

#include "frame/numbers.h"
#include "package/layout.h"

namespace wg::tunnel_ipv6 {

bool platform_on(Store &store)
{
    return read_number(store.get("qxipv6.globals.enabled", width::number)) == 1;
}

bool peer_uses_ipv6(Store &store, const std::string &peer_section)
{
    return in_use(platform_on(store),
                  store.get(layout::option_path(peer_section, "ipv6_enable"), width::number));
}

} // namespace wg::tunnel_ipv6
