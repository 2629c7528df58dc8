// mullvad_registration.h - judging Mullvad's answer to a key registration
// by its first line, before anything of the group changes.
#pragma once

#include <string>
#include <string_view>

namespace wg::providers::mullvad {

enum class RegistrationKind {
    assigned,     // the addresses assigned to the key
    no_account,   // "Account does not exist"
    key_in_use,   // "The public key is already in use"
    key_limit,    // "KEY_LIMIT_REACHED": the account has all the keys it may have
    unusable,     // anything else: empty, an error page, a JSON error
};

struct Registration {
    RegistrationKind kind = RegistrationKind::unusable;
    std::string address;  // set for `assigned`: "IPv4/prefix[,IPv6/prefix]"
    std::string fault;    // set for `unusable`: what the answer was, after "Mullvad"
};

Registration judge_registration(std::string_view answer);

// An IPv4 address with its prefix, optionally a comma and an IPv6 address
// with its prefix: the one answer that may be stored as an address.
bool is_address_line(std::string_view line);

} // namespace wg::providers::mullvad
