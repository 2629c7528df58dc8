// serve_address.cpp - formatting IPv4 and IPv6 socket addresses.
#include "serve_address.h"

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>

namespace host {
namespace {

// An IPv4 address carried in IPv6 (::ffff:a.b.c.d), as its IPv4 form.
bool mapped_ipv4(const sockaddr_in6 &address, in_addr &ipv4)
{
    if (!IN6_IS_ADDR_V4MAPPED(&address.sin6_addr))
        return false;
    std::memcpy(&ipv4, address.sin6_addr.s6_addr + 12, sizeof ipv4);
    return true;
}

std::string text_of(int family, const void *bytes)
{
    char text[INET6_ADDRSTRLEN] = "";
    return inet_ntop(family, bytes, text, sizeof text) ? text : "";
}

} // namespace

std::string address_text(const sockaddr *address)
{
    if (!address)
        return "";
    if (address->sa_family == AF_INET)
        return text_of(AF_INET, &reinterpret_cast<const sockaddr_in *>(address)->sin_addr);
    if (address->sa_family != AF_INET6)
        return "";
    const sockaddr_in6 &ipv6 = *reinterpret_cast<const sockaddr_in6 *>(address);
    in_addr ipv4 {};
    if (mapped_ipv4(ipv6, ipv4))
        return text_of(AF_INET, &ipv4);
    return text_of(AF_INET6, &ipv6.sin6_addr);
}

std::string login_client_key(const sockaddr *address)
{
    // Only IPv6 is shortened. Null, IPv4 and other families get address_text's answer, which is
    // empty for null and unknown families.
    if (!address || address->sa_family != AF_INET6)
        return address_text(address);
    const sockaddr_in6 &ipv6 = *reinterpret_cast<const sockaddr_in6 *>(address);
    in_addr ipv4 {};
    // This must come before the cut to /64: mapped addresses all begin with 8 zero bytes, so every
    // IPv4 client would otherwise share the key ::/64.
    if (mapped_ipv4(ipv6, ipv4))
        return text_of(AF_INET, &ipv4);
    in6_addr prefix = ipv6.sin6_addr;
    // Clearing the last 8 bytes turns fd00::5 into fd00::, and the key into fd00::/64.
    std::memset(prefix.s6_addr + 8, 0, 8);
    return text_of(AF_INET6, &prefix) + "/64";
}

} // namespace host
