// dispatch.cpp - get_third_config: fills a provider group from the user's
// AzireVPN or Mullvad account; every other group is refused.
#include <cstring>
#include <string>
#include <strings.h>
#include <unistd.h>

#include "frame/method.h"
#include "frame/params.h"
#include "common/root_path.h"
#include "frame/fs.h"
#include "frame/quoting.h"
#include "frame/store.h"
#include "providers/azirevpn_answers.h"
#include "qx_utils.h"
#include "package/batch.h"
#include "package/layout.h"
#include "wg_client_providers.h"

namespace wg::provider {
namespace {

constexpr std::size_t credential_width = 512;

enum class Flow { azirevpn, mullvad, refused };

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
    const std::string type = store.get(layout::option_path(group.section, "group_type"), 8);
    const std::string auth = store.get(layout::option_path(group.section, "auth_type"), 8);
    if (strcasecmp(group.name.c_str(), "azirevpn") == 0 && type == "1" && auth == "1")
        return Flow::azirevpn;
    if (strcasecmp(group.name.c_str(), "mullvad") == 0 && type == "1" && auth == "2")
        return Flow::mullvad;
    return Flow::refused;
}

int registration_error(int registration)
{
    switch (registration) {
    case azirevpn::account_rejected: return err::account_rejected;
    case azirevpn::address_limit: return err::limit_reached;
    default: return err::provider_failed;
    }
}

// New credentials belong to another account: the group's key, addresses,
// peers and token were that account's.
bool forget_old_account(Store &store, const ProviderGroup &group, const std::string &username,
                        const std::string &password)
{
    const std::string stored_username =
        store.get(layout::option_path(group.section, "username"), credential_width);
    const std::string stored_password =
        store.get(layout::option_path(group.section, "password"), credential_width);
    if (stored_username != username || stored_password != password) {
        for (const char *option : {"public_key", "private_key", "dns", "address_v4", "address_v6"})
            store.remove(layout::option_path(group.section, option));
        clean_group_peer(group.number);
        clear_provider_token(group.name.c_str());
    }
    return store.commit(layout::package);
}

int fill_azirevpn(json_t *params, json_t *result, Store &store, const ProviderGroup &group,
                  const std::string &username)
{
    if (!has_param(params, "password"))
        return err::no_password;
    std::optional<std::string> password = text_param(params, "password");
    if (!password)
        return err::no_password;
    // Credentials the package cannot hold would never compare equal again:
    // every later fill would drop the key and register anew.
    if (!batch_can_carry(username) || !batch_can_carry(*password))
        return err::bad_value;
    if (!forget_old_account(store, group, username, *password))
        return err::save_failed;

    wg_location locations[WG_LOCATION_TABLE_SIZE] = {};
    const int location_count = get_country_url(locations);
    if (location_count == 0)
        return err::no_location;
    wg_address address{};
    wg_key_pair keys{};
    // Escaped without a cut: the steps undo the escaping and must get the
    // whole text back.
    const std::string escaped_username = escape_quotes(username);
    const std::string escaped_password = escape_quotes(*password);
    const int filled = set_azirevpn_info(result, locations, &address, &keys, location_count,
                                         escaped_username.c_str(), escaped_password.c_str(),
                                         group.trimmed_name.c_str(), group.number);
    if (filled < 0)
        return registration_error(filled);
    const bool stored = store.set(layout::option_path(group.section, "username"), username) &&
                        store.set(layout::option_path(group.section, "password"), *password);
    if (!stored || !store.commit(layout::package))
        return err::save_failed;
    store.release();
    return err::none;
}

int get_third_config_body(json_t *params, json_t *result)
{
    if (!has_all(params, {"group_id", "username"}))
        return err::missing_param;
    if (!path_exists(common::root_path(layout::package_file)))
        return err::no_package;
    // A username that is not text is no account name.
    std::optional<std::string> username = text_param(params, "username");
    if (!username)
        return err::missing_param;
    qx_log_level(6);

    Store store;
    ProviderGroup group;
    group.number = int_param(params, "group_id");
    group.section = layout::group_section(group.number);
    group.name = store.get(layout::option_path(group.section, "group_name"), 128);
    std::string name_copy = group.name;
    group.trimmed_name = trim_string(name_copy.data());
    if (check_string_length(group.name.c_str(), 64) || group.trimmed_name.empty())
        return err::bad_value;

    switch (choose_flow(store, group)) {
    case Flow::azirevpn:
        return fill_azirevpn(params, result, store, group, *username);
    case Flow::mullvad:
        if (!batch_can_carry(*username))
            return err::bad_value;
        store.release();
        set_mullvad_info(result, escape_quotes(*username).c_str(), group.number);
        return err::none;
    case Flow::refused: break;
    }
    return err::not_a_provider;
}

} // namespace
} // namespace wg::provider

extern "C" int get_third_config(json_t *params, json_t *result)
{
    return wg::run_method(result, [&] { return wg::provider::get_third_config_body(params, result); });
}
