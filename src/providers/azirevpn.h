// azirevpn.h - the AzireVPN steps: the locations list, the registration of
// the group's public key with the account, and one peer per location.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "frame/errors.h"
#include "frame/wg_keys.h"
#include "providers/azirevpn_answers.h"

namespace wg::providers::azirevpn {

struct Account {
    std::string username;
    std::string password;
};

// The locations from the API; none when the request or its answer failed.
std::vector<Location> fetch_locations();

// Registers public_key with the account; addresses is filled when registered.
Registration register_key(const Account &account, const std::string &public_key,
                          Addresses &addresses);

struct FillOutcome {
    std::optional<Registration> refused;  // the registration failed: nothing was written
    Error error = Error::none;            // otherwise how the fill ended
    std::optional<KeyPair> made_keys;     // the pair made for a group that had none
    std::optional<Addresses> addresses;   // what its registration assigned
};

// Gives the group its key pair (once, registered with the account) and
// writes one peer per location, named "GROUP_LOCATION"; the group's peers
// of before go first.
FillOutcome fill_group(int group_number, const std::string &group_name,
                       const std::vector<Location> &locations, const Account &account);

} // namespace wg::providers::azirevpn
