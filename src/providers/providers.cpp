// providers.cpp - the provider methods: get_third_config fills a provider
// group from the user's AzireVPN or Mullvad account (every other group is
// refused), get_recommend_config writes Mullvad peers for the countries the
// user picked.
#include "providers/providers.h"

#include <optional>
#include <string>
#include <strings.h>

#include "common/root_path.h"
#include "frame/fs.h"
#include "frame/store.h"
#include "package/batch.h"
#include "package/layout.h"
#include "package/peer_removal.h"
#include "package/provider_groups.h"
#include "providers/azirevpn.h"
#include "providers/mullvad.h"
#include "qx_utils.h"

namespace wg::providers {
namespace {




enum class Flow { azirevpn, mullvad, refused };

struct FillRequest {
    int group = 0;
    std::optional<std::string> username;  // nullopt: not text
    std::optional<std::string> password;  // nullopt: absent or not text
};

struct ProviderGroup {
    int number = 0;
    std::string section;
    std::string name;          // as stored
    std::string trimmed_name;  // for peer names
};

// The provider by name (in any case), with the group and account types of
// a provider group of that provider.
Flow choose_flow(Store &store, const ProviderGroup &group)
{
    const auto read = [&](const char *option) {
        return store.get(layout::option_path(group.section, option), width::number);
    };
    const std::string type = read("group_type");
    const std::string auth = read("auth_type");
    if (strcasecmp(group.name.c_str(), "azirevpn") == 0 && type == "1" && auth == "1")
        return Flow::azirevpn;
    if (strcasecmp(group.name.c_str(), "mullvad") == 0 && type == "1" && auth == "2")
        return Flow::mullvad;
    return Flow::refused;
}

Error registration_error(azirevpn::Registration registration)
{
    switch (registration) {
    case azirevpn::Registration::account_rejected: return Error::account_rejected;
    case azirevpn::Registration::address_limit: return Error::limit_reached;
    case azirevpn::Registration::registered:
    case azirevpn::Registration::request_failed: break;
    }
    return Error::provider_failed;
}

// New credentials belong to another account: the group's key, addresses,
// peers and token were that account's.
bool forget_old_account(Store &store, const ProviderGroup &group,
                        const azirevpn::Account &account)
{
    const auto read = [&](const char *option) {
        return store.get(layout::option_path(group.section, option), width::long_text);
    };
    if (read("username") != account.username || read("password") != account.password) {
        for (const char *option : {"public_key", "private_key", "dns", "address_v4", "address_v6"})
            store.remove(layout::option_path(group.section, option));
        remove_peers_of_group_now(group.number);
        remove_provider_token(group.name);
    }
    return store.commit(layout::package);
}

Error fill_azirevpn(const FillRequest &request, Store &store, const ProviderGroup &group)
{
    if (!request.password)
        return Error::no_password;
    const azirevpn::Account account{*request.username, *request.password};
    // Credentials the package cannot hold would never compare equal again:
    // every later fill would drop the key and register anew.
    if (!batch_can_carry(account.username) || !batch_can_carry(account.password))
        return Error::bad_value;
    if (!forget_old_account(store, group, account))
        return Error::save_failed;

    const std::vector<azirevpn::Location> locations = azirevpn::fetch_locations();
    if (locations.empty())
        return Error::no_location;
    const azirevpn::FillOutcome filled =
        azirevpn::fill_group(group.number, group.trimmed_name, locations, account);
    if (filled.refused)
        return registration_error(*filled.refused);
    const bool stored = store.set(layout::option_path(group.section, "username"), account.username) &&
                        store.set(layout::option_path(group.section, "password"), account.password);
    if (!stored || !store.commit(layout::package))
        return Error::save_failed;
    store.release();
    // The credentials are kept even when the fill itself failed.
    return filled.error;
}

Error fill_provider_group(const FillRequest &request, Answer &answer)
{
    if (!path_exists(common::root_path(layout::package_file)))
        return Error::no_package;
    // A username that is not text is no account name.
    if (!request.username)
        return Error::missing_param;
    qx_log_level(6);

    Store store;
    ProviderGroup group;
    group.number = request.group;
    group.section = layout::group_section(group.number);
    group.name = store.get(layout::option_path(group.section, "group_name"), width::text);
    const std::optional<std::string> trimmed_name = checked_name(group.name);
    if (!trimmed_name)
        return Error::bad_value;
    group.trimmed_name = *trimmed_name;

    switch (choose_flow(store, group)) {
    case Flow::azirevpn:
        return fill_azirevpn(request, store, group);
    case Flow::mullvad:
        if (!batch_can_carry(*request.username))
            return Error::bad_value;
        store.release();
        return mullvad::register_account(*request.username, group.number, answer);
    case Flow::refused: break;
    }
    return Error::not_a_provider;
}

} // namespace

Error get_third_config(const Params &params, Answer &answer)
{
    if (!params.has_all({"group_id", "username"}))
        return Error::missing_param;
    FillRequest request;
    request.group = params.integer("group_id");
    request.username = params.text("username");
    request.password = params.text("password");
    return fill_provider_group(request, answer);
}

Error get_recommend_config(const Params &params, Answer &)
{
    if (!params.has_all({"group_id", "country_name"}))
        return Error::missing_param;
    // A pick that is not text matches no country.
    return mullvad::write_relay_peers(params.integer("group_id"), params.text_list("country_name"));
}

} // namespace wg::providers
