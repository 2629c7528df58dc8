// provider_settings.cpp - reading the provider settings.
#include "providers/provider_settings.h"

namespace wg::providers {
namespace {

constexpr Width url_width = width::long_text;
constexpr Width dns_server_width{16};

std::string setting(Store &store, const char *option, Width width, const char *fallback)
{
    std::string value = store.get(std::string("wireguard.global.") + option, width);
    return value.empty() ? fallback : value;
}

} // namespace

std::string azirevpn_api(Store &store)
{
    return setting(store, "azirevpn_api", url_width, "https://api.azirevpn.com");
}

std::string mullvad_api(Store &store)
{
    return setting(store, "mullvad_api", url_width, "https://api.mullvad.net");
}

std::string mullvad_dns(Store &store)
{
    return setting(store, "mullvad_dns", dns_server_width, "10.64.0.1");
}

} // namespace wg::providers
