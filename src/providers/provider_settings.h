// provider_settings.h - where the provider requests go and the DNS server
// Mullvad peers use: settings of `wireguard.global`, with the providers'
// own values when a package file predates them.
#pragma once

#include <string>

#include "frame/store.h"

namespace wg::providers {

std::string azirevpn_api(Store &store);  // base URL, "https://api.azirevpn.com"
std::string mullvad_api(Store &store);   // base URL, "https://api.mullvad.net"
std::string mullvad_dns(Store &store);   // IPv4 address, "10.64.0.1"

} // namespace wg::providers
