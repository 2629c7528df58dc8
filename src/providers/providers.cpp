// providers.cpp - the provider methods: get_third_config fills a provider
// group from the user's AzireVPN or Mullvad account (every other group is
// refused), get_recommend_config writes Mullvad peers for the countries the
// user picked, get_country_list answers the countries to pick from. Every
// error they answer comes with `err_detail`, its cause in words.
#include "providers/providers.h"

#include <optional>
#include <string>
#include <strings.h>

#include "common/root_path.h"
#include "frame/fs.h"
#include "frame/store.h"
#include "package/batch.h"
#include "package/layout.h"
#include "package/packages.h"
#include "providers/azirevpn.h"
#include "providers/failure.h"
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
    Flow flow = Flow::refused;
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

Failure missing(const char *needed) { return {Error::missing_param, std::string(needed) + "."}; }

Failed package_missing()
{
    if (path_exists(common::root_path(layout::package_file)))
        return std::nullopt;
    return Failure{Error::no_package, "The wireguard configuration file is missing."};
}

// The group the call names, as every provider method takes it: a name that
// passes the name check, a provider this module serves.
Failed read_provider_group(Store &store, int number, ProviderGroup &group)
{
    group.number = number;
    group.section = layout::group_section(number);
    group.name = store.get(layout::option_path(group.section, "group_name"), width::text);
    const std::optional<std::string> trimmed_name = checked_name(group.name);
    if (!trimmed_name)
        return Failure{Error::bad_value, "The group has no usable provider name."};
    group.trimmed_name = *trimmed_name;
    group.flow = choose_flow(store, group);
    if (group.flow == Flow::refused)
        return Failure{Error::not_a_provider,
                       "This group is not filled from an AzireVPN or Mullvad account."};
    return std::nullopt;
}

// Credentials are stored, and compared on the next fill, as they stand: a
// line end would break the package's line, and what its 512-byte reads
// cannot hold would never compare equal again.
bool storable_credential(const std::string &text)
{
    return batch_can_carry(text) && text.size() < width::long_text.bytes;
}

Failed fill_azirevpn(const FillRequest &request, Store &store, const ProviderGroup &group)
{
    if (!request.password)
        return Failure{Error::no_password, "AzireVPN needs the account's password."};
    const azirevpn::Account account{*request.username, *request.password};
    if (!storable_credential(account.username) || !storable_credential(account.password))
        return Failure{Error::bad_value,
                       "The account name or password is 512 bytes or longer, or holds a line end."};
    return azirevpn::fill_from_account(store, group.number, group.name, group.trimmed_name, account);
}

Failed fill_provider_group(const FillRequest &request, Answer &answer)
{
    if (Failed missing_package = package_missing())
        return missing_package;
    // A username that is not text is no account name.
    if (!request.username)
        return missing("The account name or number is needed as text");
    qx_log_level(6);

    Store store{packages::wireguard, packages::network};
    ProviderGroup group;
    if (Failed refused = read_provider_group(store, request.group, group))
        return refused;
    if (group.flow == Flow::azirevpn)
        return fill_azirevpn(request, store, group);
    store.release();
    return mullvad::register_account(*request.username, group.number, answer);
}

Failed list_countries(int group_number, Answer &answer)
{
    if (Failed missing_package = package_missing())
        return missing_package;
    Store store{packages::wireguard};
    ProviderGroup group;
    if (Failed refused = read_provider_group(store, group_number, group))
        return refused;
    store.release();
    if (group.flow == Flow::azirevpn)
        return Failure{Error::no_location,
                       "AzireVPN's locations are not kept between fills: every fill writes them all."};
    return mullvad::answer_country_list(group.number, answer);
}

} // namespace

Error get_third_config(const Params &params, Answer &answer)
{
    if (!params.has_all({"group_id", "username"}))
        return answer_failure(missing("group_id and username are needed"), answer);
    FillRequest request;
    request.group = params.integer("group_id");
    request.username = params.text("username");
    request.password = params.text("password");
    return answer_failure(fill_provider_group(request, answer), answer);
}

Error get_recommend_config(const Params &params, Answer &answer)
{
    if (!params.has_all({"group_id", "country_name"}))
        return answer_failure(missing("group_id and country_name are needed"), answer);
    // A pick that is not text matches no country.
    return answer_failure(mullvad::write_relay_peers(params.integer("group_id"),
                                                     params.text_list("country_name")),
                          answer);
}

Error get_country_list(const Params &params, Answer &answer)
{
    if (!params.has("group_id"))
        return answer_failure(missing("group_id is needed"), answer);
    return answer_failure(list_countries(params.integer("group_id"), answer), answer);
}

} // namespace wg::providers
