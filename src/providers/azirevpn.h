// azirevpn.h - the AzireVPN steps: the locations list, the registration of
// a public key with the account, and the fill of the group: a key pair
// registered with the account once, one peer per location. Whatever a
// fill changes is judged whole first and written in one commit.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "frame/store.h"
#include "frame/wg_keys.h"
#include "providers/azirevpn_answers.h"
#include "providers/failure.h"
#include "providers/tunnel_peer.h"

namespace wg::providers::azirevpn {

struct Account {
    std::string username;
    std::string password;
};

struct LocationList {
    std::vector<Location> locations;
    Failed failed;  // 104 with why, when there is no usable location
};

LocationList fetch_locations();

struct KeyRegistration {
    Registration result = Registration::request_failed;
    Addresses addresses;  // what the account assigned, when registered
    std::string fault;    // request_failed: why, e.g. "could not be reached"
};

// Registers public_key with the account.
KeyRegistration register_key(const Account &account, const std::string &public_key);

// A key pair made and registered with the account: what tells whether the
// credentials are usable. The error when they are not (24, 100, 205, 107).
struct NewKey {
    KeyPair keys;
    Addresses addresses;
    Failed failed;
    std::optional<Registration> refused;  // the account's answer, when it was no registration
};
NewKey register_new_key(const Account &account);

// What a fill writes to the group.
struct Refill {
    int group_number = 0;
    std::string group_name;             // trimmed: the peers' names
    std::vector<Location> locations;
    std::optional<NewKey> new_key;      // replaces the group's key pair and addresses
    std::optional<Account> account;     // credentials to store
    std::optional<TunnelPeer> kept;     // the tunnel's peer, kept as it stands
};

// The tunnel's peer when one of the locations is its server.
std::optional<TunnelPeer> kept_if_listed(const std::optional<TunnelPeer> &peer,
                                         const std::vector<Location> &locations);

// Writes the refill in one commit: the new key pair and addresses, the
// group's peers replaced by one per location named "GROUP_LOCATION" (the
// kept peer standing for its own location), the credentials.
Failed write_refill(Store &store, const Refill &refill);

// The fill from the account: new or changed credentials (or a group
// without its key pair) get a new key registered before anything of the
// group changes; a refused or failed sign-in changes nothing.
Failed fill_from_account(Store &store, int group_number, const std::string &stored_name,
                         const std::string &group_name, const Account &account);

// The fill of the exported set_azirevpn_info: a group without a key pair
// gets one registered with the account; the peers are replaced by the
// given locations'.
struct FillOutcome {
    std::optional<Registration> refused;  // the registration failed: nothing was written
    Failed failed;                        // otherwise how the fill ended
    std::optional<NewKey> new_key;        // the pair made for a group that had none
};
FillOutcome fill_group(int group_number, const std::string &group_name,
                       const std::vector<Location> &locations, const Account &account);

} // namespace wg::providers::azirevpn
