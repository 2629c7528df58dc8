// provider_groups.h - what a provider group has outside the package: the
// token file other software keeps for its account, and the refresh that
// the host's companion method makes for the providers it serves.
#pragma once

#include <string_view>

namespace wg {

// Removes the provider's token file; false when the provider has none or
// it could not be removed.
bool remove_provider_token(std::string_view provider_name);

// Asks the host's companion method, through the bus, to refresh the group
// before the tunnel starts on its peer: only for the groups of the
// providers the host serves (PIA, Hideme, IPVanish). Its answer is not used.
void refresh_companion_group(int group_number, int peer_number);

} // namespace wg
