// mullvad_account.cpp - the Mullvad account: registering the group's key,
// refreshing the relay list and answering its country summary; and the
// removal of one named peer of a group.
#include <string>
#include <unistd.h>

#include "frame/method.h"
#include "frame/numbers.h"
#include "frame/store.h"
#include "providers/account_text.h"
#include "providers/c_boundary.h"
#include "providers/curl_request.h"
#include "providers/mullvad_registration.h"
#include "providers/provider_settings.h"
#include "providers/relay_entries.h"
#include "providers/relay_list.h"
#include "package/layout.h"
#include "wg_client_providers.h"

namespace wg::provider::mullvad {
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
int registration_error(RegistrationKind kind)
{
    switch (kind) {
    case RegistrationKind::assigned: return err::none;
    case RegistrationKind::no_account: return err::account_rejected;
    case RegistrationKind::key_limit: return err::limit_reached;
    case RegistrationKind::key_in_use:
    case RegistrationKind::unusable: break;
    }
    return err::provider_failed;
}

int register_account(json_t *result, const std::string &account, int group_id)
{
    Store store;
    const std::string group = layout::group_section(group_id);
    std::string public_key = store.get(layout::option_path(group, "public_key"), 64);
    wg_key_pair new_pair{};
    const bool needs_pair = public_key.empty();
    if (needs_pair) {
        if (get_peer_key(&new_pair, 1) != 0)
            return err::key_generation;
        public_key = new_pair.public_key;
    }

    const std::string api_url = mullvad_api(store);
    refresh_relay_list(api_url);
    std::optional<std::string> answer = send_registration(api_url, account, public_key);
    if (!answer)
        return err::provider_failed;
    // Judged whole before anything changes: a refusal leaves the group's
    // account, key and working peers as they were.
    const Registration registration = judge_registration(*answer);
    if (const int refused = registration_error(registration.kind); refused != err::none)
        return refused;

    if (!store.set(layout::option_path(group, "username"), account))
        return err::save_failed;
    clean_group_peer(group_id);
    store.set(layout::option_path(group, "address"), registration.address);
    if (needs_pair) {
        store.set(layout::option_path(group, "public_key"), new_pair.public_key);
        store.set(layout::option_path(group, "private_key"), new_pair.private_key);
    }
    if (const int saved = save_and_sync(store, layout::package); saved != err::none)
        return saved;

    common::JsonPtr relay_list = load_relay_list();
    if (!relay_list)
        return err::provider_failed;
    json_object_set_new(result, "countries", country_summary(relay_list.get()));
    return err::none;
}

void remove_named_peer(int group_id, const char *peer_name)
{
    Store store;
    const int peers = store.count(layout::peers_path);
    for (int index = 0; index < peers; ++index) {
        if (read_number(store.get_idx(layout::peers_path, index, "group_id", 8)) != group_id)
            continue;
        if (store.get_idx(layout::peers_path, index, "name", 128) != peer_name)
            continue;
        store.remove(layout::section_path(store.section_name(layout::peers_path, index)));
        store.commit(layout::package);
        break;
    }
    store.release();
    ::sync();
}

} // namespace
} // namespace wg::provider::mullvad

extern "C" int set_mullvad_info(json_t *result, const char *account, int group_id)
{
    return wg::run_method(result, [&] {
        if (!account)
            return wg::err::missing_param;
        // The account number itself, as the user entered it: it is stored
        // and sent so, the quote escaping was for a command line only.
        return wg::provider::mullvad::register_account(
            result, wg::provider::unescape_quotes(account), group_id);
    });
}

extern "C" void update_mullvad_config(int group_id, const char *peer_name)
{
    if (!peer_name)
        return;
    wg::provider::without_exceptions(
        [&] { wg::provider::mullvad::remove_named_peer(group_id, peer_name); });
}
