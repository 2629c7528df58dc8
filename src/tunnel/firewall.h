// firewall.h - the firewall zone `wgclient` and its forwardings, written
// when the tunnel is enabled or disabled, followed by the DNS set-up,
// firewall reload and connection-tracking clean-up of the tunnel.
#pragma once

namespace wg {

// enable non-zero writes the zone and its forwardings as enabled, zero
// disables them; masq and local_access count as on only when equal to 1.
// The DNS / firewall reload / conntrack command line is started in either
// case. Returns 0, or -1 when the firewall package could not be saved
// (callers that must not answer success on a lost write check it).
int set_wgclient_firewall(int enable, int masq, int local_access);

} // namespace wg
