// mullvad.cpp - the Mullvad account: registering the group's key,
// refreshing the relay list and answering its country summary; the summary
// alone; and the removal of one named peer of a group.
#include "providers/mullvad.h"

#include <string>
#include <unistd.h>

#include "frame/numbers.h"
#include "frame/store.h"
#include "frame/wg_keys.h"
#include "package/layout.h"
#include "package/packages.h"
#include "providers/curl_request.h"
#include "providers/mullvad_registration.h"
#include "providers/provider_settings.h"
#include "providers/relay_entries.h"
#include "providers/relay_list.h"
#include "providers/tunnel_peer.h"

namespace wg::providers::mullvad {
namespace {

// The account number goes as it stands, the key URL-encoded: the form
// Mullvad reads.
Fetched send_registration(const std::string &api_url, const std::string &account,
                          const std::string &public_key)
{
    return fetch({"-sSL",
                  api_url + "/wg/",
                  {{"account", account, false}, {"pubkey", public_key, true}},
                  false});
}

// The failure a registration answer stands for; none for assigned addresses.
Failed registration_failure(const Registration &registration)
{
    // Every kind but `unusable` returns inside the switch; that one breaks out to the last return,
    // which needs the registration's own fault text.
    switch (registration.kind) {
    case RegistrationKind::assigned: return std::nullopt;
    case RegistrationKind::no_account:
        return Failure{Error::account_rejected, "Mullvad does not know this account number."};
    case RegistrationKind::key_limit:
        return Failure{Error::limit_reached,
                       "The account already has as many WireGuard keys as Mullvad allows: "
                       "remove one of its devices first."};
    case RegistrationKind::key_in_use:
        return Failure{Error::provider_failed,
                       "Mullvad answered that this group's key is already in use by another account."};
    case RegistrationKind::unusable: break;
    }
    // The fault is a clause without subject or full stop: "gave an empty answer to the key
    // registration" becomes "Mullvad gave an empty answer to the key registration."
    return Failure{Error::provider_failed, "Mullvad " + registration.fault + "."};
}

Failure no_relay_list(const std::string &why)
{
    return {Error::provider_failed, "There is no usable relay list: " + why + "."};
}

} // namespace

std::optional<std::string> account_number(std::string_view entered)
{
    // The number stays text, so leading zeros survive and no length can overflow. "1234 5678-9012"
    // gives "123456789012", while "12a4" is refused at the letter.
    std::string digits;
    for (char c : entered) {
        if (c == ' ' || c == '\t' || c == '-')
            continue;
        if (c < '0' || c > '9')
            return std::nullopt;
        digits.push_back(c);
    }
    if (digits.empty())
        return std::nullopt;
    return digits;
}

Failed register_account(std::string_view entered_account, int group_number, Answer &answer)
{
    // From here on only the bare digits are used, so the same number typed with other blanks or
    // dashes still compares equal to the stored username.
    const std::optional<std::string> account = account_number(entered_account);
    if (!account)
        return Failure{Error::bad_value,
                       "A Mullvad account number holds only digits (blanks and dashes are left out)."};
    Store store{packages::wireguard, packages::network};
    const std::string group = layout::group_section(group_number);
    std::string public_key = store.get(layout::option_path(group, "public_key"), width::key);
    // Both conditions are needed: a group with the right username but no public key gets a new
    // pair below, so its old peers no longer match it and it counts as changed.
    const bool same_account =
        !public_key.empty() &&
        store.get(layout::option_path(group, "username"), width::long_text) == *account;
    // Another account, or a key made anew, would leave the tunnel's peer
    // with a registration that is no longer the group's.
    const std::optional<TunnelPeer> peer = tunnel_peer_of_group(store, group_number);
    // This stands before the key pair is made and before any request goes out, so a refusal here
    // has registered nothing with Mullvad.
    if (!same_account)
        if (Failed refused = refuse_taking(peer, false,
                                           "and another account or key pair would replace its own"))
            return refused;
    // The pair is held only in memory until Mullvad has accepted its public key. If the
    // registration fails, the pair is dropped and the group still has no key, so the next call
    // makes another.
    std::optional<KeyPair> new_pair;
    if (public_key.empty()) {
        new_pair = make_key_pair();
        if (!new_pair)
            return key_failure();
        public_key = new_pair->public_key;
    }

    const std::string api_url = mullvad_api(store);
    // A failed refresh does not stop the registration. Its text is kept for the end, where it
    // matters only if no relay list can be loaded.
    const std::string list_failure = refresh_relay_list(api_url);
    const Fetched registration_answer = send_registration(api_url, *account, public_key);
    if (!registration_answer.answer)
        return Failure{Error::provider_failed, "Mullvad " + registration_answer.failure + "."};
    // Judged whole before anything changes: a refusal leaves the group's
    // account, key and working peers as they were.
    const Registration registration = judge_registration(*registration_answer.answer);
    if (Failed refused = registration_failure(registration))
        return refused;

    // The username is stored as digits only, the form that the next call compares with to
    // recognise the same account.
    store.set(layout::option_path(group, "username"), *account);
    store.set(layout::option_path(group, "address"), registration.address);
    // Both halves are written together, and only when the group had no key. An existing pair is
    // never replaced, even when the account changes.
    if (new_pair) {
        store.set(layout::option_path(group, "public_key"), new_pair->public_key);
        store.set(layout::option_path(group, "private_key"), new_pair->private_key);
    }
    // The group waits for the countries to be picked; the tunnel's peer,
    // still registered as it was, stays.
    if (Failed failed = remove_refilled_peers(
            store, group_number,
            same_account && peer ? std::optional<int>(peer->number) : std::nullopt))
        return failed;
    if (!save_and_sync(store, layout::package))
        return save_failure();

    // The account, addresses and key are already saved here. Without a list the method still
    // reports a failure, but a repeated call finds the stored key and username and registers that
    // same key again.
    common::JsonPtr relay_list = load_relay_list();
    if (!relay_list)
        return no_relay_list("Mullvad " + (list_failure.empty() ? "sent no relay list" : list_failure));
    // No present peers are passed, unlike in answer_country_list, because the group was just
    // emptied of all but possibly the tunnel's peer.
    answer.list("countries", country_summary(relay_list.get()));
    return std::nullopt;
}

Failed answer_country_list(int group_number, Answer &answer)
{
    // Loaded before the package is opened, so a group without a usable list fails without its
    // peers being read.
    common::JsonPtr relay_list = load_relay_list();
    if (!relay_list)
        return no_relay_list("fill the group from its account first");
    PresentPeers present;
    Store store{packages::wireguard};
    const int peers = store.count(layout::peers_path);
    for (int index = 0; index < peers; ++index) {
        const auto read = [&](const char *option, Width width) {
            return store.get_idx(layout::peers_path, index, option, width);
        };
        // The peers of all groups share one list in the package, so each is checked for its group.
        if (read_number(read("group_id", width::number)) != group_number)
            continue;
        present.public_keys.insert(read("public_key", width::key));
        const std::string location = read("location", width::text);
        // write_relay_peers stores the location as country, ", " and city, so "Sweden, Malmö"
        // gives "Sweden". A location without ", " is taken whole, since substr then runs to the
        // end.
        present.countries.insert(location.substr(0, location.find(", ")));
    }
    present.public_keys.erase("");
    present.countries.erase("");
    answer.list("countries", country_summary(relay_list.get(), &present));
    return std::nullopt;
}

void remove_named_peer(int group_number, const std::string &peer_name)
{
    Store store{packages::wireguard};
    const int peers = store.count(layout::peers_path);
    for (int index = 0; index < peers; ++index) {
        const auto read = [&](const char *option, Width width) {
            return store.get_idx(layout::peers_path, index, option, width);
        };
        // The group is checked as well as the name, since another group may hold a peer of the
        // same name. The name is read only for peers of this group.
        if (read_number(read("group_id", width::number)) != group_number ||
            read("name", width::text) != peer_name)
            continue;
        // The index is turned into the section's name first, because the removal goes by section
        // path.
        store.remove(layout::section_path(store.section_name(layout::peers_path, index)));
        store.commit(layout::package);
        // The loop must end with the removal: the count was taken before it, and the indexes of
        // later peers may no longer fit. A second peer of the same name stays.
        break;
    }
    // This part runs even when no peer matched, and the caller is not told whether one was
    // removed.
    store.release();
    ::sync();
}

} // namespace wg::providers::mullvad
