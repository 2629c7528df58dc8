// serve_listen.cpp - resolving the listen address and binding it.
#include "serve_listen.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace host {
namespace {

// Turns an address and a port into a listening socket in one pass: resolve, make the socket, bind,
// listen, then ask the system which port it got. A failing step puts its reason in error and
// returns an empty Listener, and the descriptor opened so far closes with its owner.
struct AddressListDeleter {
    void operator()(addrinfo *list) const { freeaddrinfo(list); }
};

int port_of(const sockaddr_storage &bound)
{
    if (bound.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6 &>(bound).sin6_port);
    return ntohs(reinterpret_cast<const sockaddr_in &>(bound).sin_port);
}

} // namespace

Listener listen_exclusively(const std::string &address, int port, std::string &error)
{
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // The service is always a decimal number here, so AI_NUMERICSERV keeps the resolver from
    // looking up service names.
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo *found = nullptr;
    const std::string service = std::to_string(port);
    if (const int failed = getaddrinfo(address.c_str(), service.c_str(), &hints, &found)) {
        error = std::string("cannot resolve the address: ") + gai_strerror(failed);
        return Listener();
    }
    // Owns the list on every return below; found stays valid as long as list does.
    std::unique_ptr<addrinfo, AddressListDeleter> list(found);
    Listener listener;
    // Only the first address found is tried. SOCK_CLOEXEC keeps the socket out of programs this
    // process starts.
    listener.socket =
        common::UniqueFd(::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!listener.socket.valid()) {
        error = std::string("cannot make a socket: ") + std::strerror(errno);
        return Listener();
    }
    // SO_REUSEADDR only lets a restarted server bind while the old one's
    // connections linger in TIME_WAIT; on Linux it never lets two sockets
    // listen on one port.
    const int on = 1;
    setsockopt(listener.socket.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(listener.socket.get(), found->ai_addr, found->ai_addrlen) != 0 ||
        ::listen(listener.socket.get(), SOMAXCONN) != 0) {
        error = errno == EADDRINUSE ? std::string("address in use") : std::strerror(errno);
        return Listener();
    }
    // With port 0 the real port is known only after the bind; sockaddr_storage has room for either
    // family.
    sockaddr_storage bound {};
    socklen_t bound_length = sizeof bound;
    if (getsockname(listener.socket.get(), reinterpret_cast<sockaddr *>(&bound),
                    &bound_length) != 0) {
        error = std::strerror(errno);
        return Listener();
    }
    listener.port = port_of(bound);
    return listener;
}

} // namespace host
