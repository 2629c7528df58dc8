// firewall.h - the firewall zone `wgclient` and its forwardings, written
// when the tunnel is enabled or disabled, and the command lines that make
// the running system follow the firewall package.
#pragma once

#include <string>

namespace wg::tunnel {

// enable writes the zone and its forwardings as enabled, otherwise they are
// disabled; masq and local_access count as on only when equal to 1. The
// DNS set-up, firewall reload and connection-tracking clean-up line is
// started in either case. False when the firewall package could not be
// saved (callers that must not answer success on a lost write check it).
bool set_wgclient_firewall(bool enable, int masq, int local_access);

// "'ROOT/etc/init.d/firewall' reload ...; 'ROOT/usr/bin/clean_client_conntrack' ...":
// the running firewall follows the package, and connections that went the
// old way are forgotten.
std::string firewall_reload_line();

} // namespace wg::tunnel
