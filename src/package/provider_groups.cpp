// provider_groups.cpp - token files and the companion request.
#include "package/provider_groups.h"

#include <string>
#include <unistd.h>

#include "common/child_process.h"
#include "common/root_path.h"
#include "frame/store.h"
#include "package/layout.h"
#include "package/packages.h"

namespace wg {
namespace {

// Does two chores for provider groups: deleting a provider's token file, and asking a companion
// over ubus to refresh a group for one peer. The first looks the provider up in a fixed table; the
// second reads the group's name from the package and goes on only for certain names.
struct TokenFile {
    std::string_view provider;
    const char *path;
};

constexpr TokenFile token_files[] = {
    {"AzireVPN", "/etc/wireguard/token/azire_token"},
    {"PIA", "/etc/wireguard/token/pia_token"},
    {"Surfshark", "/etc/wireguard/token/surfs_token"},
    {"Hideme", "/etc/wireguard/token/hideme_token"},
    {"IPVanish", "/etc/wireguard/token/ipvan_token"},
};

// The companion refreshes the group before the call goes on.
constexpr int companion_timeout_ms = 30000;
constexpr std::size_t companion_answer_bytes = 255;

bool is_companion_provider(const std::string &name)
{
    // The match is exact and case-sensitive, and narrower than the token table: AzireVPN and
    // Surfshark have token files but send no request.
    return name == "PIA" || name == "Hideme" || name == "IPVanish";
}

} // namespace

bool remove_provider_token(std::string_view provider_name)
{
    for (const TokenFile &token : token_files) {
        // A file that is already gone also gives false, the same answer as an unlisted provider.
        if (provider_name == token.provider)
            return ::unlink(common::root_path(token.path).c_str()) == 0;
    }
    return false;
}

void refresh_companion_group(int group_number, int peer_number)
{
    std::string group_name;
    {
        // The inner block ends this store's life before the companion call, which may take up to
        // 30 seconds.
        Store store{packages::wireguard};
        group_name = store.get(
            layout::option_path(layout::group_section(group_number), "group_name"), width::key);
    }
    if (!is_companion_provider(group_name))
        return;
    // The request goes to the bus client as one argument, without a shell.
    const std::string request = "{\"module\":\"wg_client\",\"func\":\"update_provider_config\","
                                "\"params\":{\"group_id\":" + std::to_string(group_number) +
                                ", \"peer_id\":" + std::to_string(peer_number) +
                                ", \"update_all\":false}}";
    // Only integers were put into the JSON text, so it needs no escaping.
    common::run_command({"ubus", "call", "qx-session", "call", request}, {}, companion_timeout_ms,
                        companion_answer_bytes);
}

} // namespace wg
