// mullvad.cpp - the Mullvad account: registering the group's key,
// refreshing the relay list and answering its country summary; and the
// removal of one named peer of a group.
#include "providers/mullvad.h"

#include <string>
#include <unistd.h>

#include "frame/numbers.h"
#include "frame/store.h"
#include "frame/wg_keys.h"
#include "package/layout.h"
#include "package/peer_removal.h"
#include "providers/curl_request.h"
#include "providers/mullvad_registration.h"
#include "providers/provider_settings.h"
#include "providers/relay_entries.h"
#include "providers/relay_list.h"

namespace wg::providers::mullvad {
namespace {

// The account number goes as it stands, the key URL-encoded: the form
// Mullvad reads.
std::optional<std::string> send_registration(const std::string &api_url,
                                             const std::string &account,
                                             const std::string &public_key)
{
    return fetch({"-sSL",
                  api_url + "/wg/",
                  {{"account", account, false}, {"pubkey", public_key, true}},
                  false});
}

// The error a registration answer stands for; none for assigned addresses.
Error registration_error(RegistrationKind kind)
{
    switch (kind) {
    case RegistrationKind::assigned: return Error::none;
    case RegistrationKind::no_account: return Error::account_rejected;
    case RegistrationKind::key_limit: return Error::limit_reached;
    case RegistrationKind::key_in_use:
    case RegistrationKind::unusable: break;
    }
    return Error::provider_failed;
}

} // namespace

Error register_account(const std::string &account, int group_number, Answer &answer)
{
    Store store;
    const std::string group = layout::group_section(group_number);
    std::string public_key = store.get(layout::option_path(group, "public_key"), width::key);
    std::optional<KeyPair> new_pair;
    if (public_key.empty()) {
        new_pair = make_key_pair();
        if (!new_pair)
            return Error::key_generation;
        public_key = new_pair->public_key;
    }

    const std::string api_url = mullvad_api(store);
    refresh_relay_list(api_url);
    std::optional<std::string> registration_answer = send_registration(api_url, account, public_key);
    if (!registration_answer)
        return Error::provider_failed;
    // Judged whole before anything changes: a refusal leaves the group's
    // account, key and working peers as they were.
    const Registration registration = judge_registration(*registration_answer);
    if (const Error refused = registration_error(registration.kind); refused != Error::none)
        return refused;

    if (!store.set(layout::option_path(group, "username"), account))
        return Error::save_failed;
    remove_peers_of_group_now(group_number);
    store.set(layout::option_path(group, "address"), registration.address);
    if (new_pair) {
        store.set(layout::option_path(group, "public_key"), new_pair->public_key);
        store.set(layout::option_path(group, "private_key"), new_pair->private_key);
    }
    if (!save_and_sync(store, layout::package))
        return Error::save_failed;

    common::JsonPtr relay_list = load_relay_list();
    if (!relay_list)
        return Error::provider_failed;
    answer.list("countries", country_summary(relay_list.get()));
    return Error::none;
}

void remove_named_peer(int group_number, const std::string &peer_name)
{
    Store store;
    const int peers = store.count(layout::peers_path);
    for (int index = 0; index < peers; ++index) {
        const auto read = [&](const char *option, Width width) {
            return store.get_idx(layout::peers_path, index, option, width);
        };
        if (read_number(read("group_id", width::number)) != group_number ||
            read("name", width::text) != peer_name)
            continue;
        store.remove(layout::section_path(store.section_name(layout::peers_path, index)));
        store.commit(layout::package);
        break;
    }
    store.release();
    ::sync();
}

} // namespace wg::providers::mullvad
