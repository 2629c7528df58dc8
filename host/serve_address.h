// serve_address.h - socket addresses as the web host names them: the text
// of an address (an IPv4 client of a dual-stack socket as plain IPv4), and
// the key by which failed logins are counted for a client.
#pragma once

#include <string>
#include <sys/socket.h>

namespace host {

// "192.168.1.20", "fd00::5"; empty for anything but IPv4 and IPv6.
std::string address_text(const sockaddr *address);

// The client a failed login is counted against: an IPv4 address, or an
// IPv6 address's /64, since one host may hold any address of its /64.
std::string login_client_key(const sockaddr *address);

} // namespace host
