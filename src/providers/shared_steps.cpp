// shared_steps.cpp - steps the provider flows share with the rest of the
// module: key pairs, removing a group's peers, token files, and the
// request for the host's companion method.
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "frame/numbers.h"
#include "common/child_process.h"
#include "common/root_path.h"
#include "frame/fs.h"
#include "frame/store.h"
#include "frame/wg_keys.h"
#include "qx_utils.h"
#include "package/layout.h"
#include "package/peer_removal.h"
#include "wg_client.h"

namespace {

struct TokenFile {
    const char *provider;
    const char *path;
};

constexpr TokenFile token_files[] = {
    {"AzireVPN", "/etc/wireguard/token/azire_token"},
    {"PIA", "/etc/wireguard/token/pia_token"},
    {"Surfshark", "/etc/wireguard/token/surfs_token"},
    {"Hideme", "/etc/wireguard/token/hideme_token"},
    {"IPVanish", "/etc/wireguard/token/ipvan_token"},
};

// The companion refreshes the group before the call goes on; its answer
// is not used.
constexpr int companion_timeout_ms = 30000;
constexpr std::size_t companion_answer_bytes = 255;

// Providers whose groups the host's companion method refreshes.
bool is_companion_provider(const std::string &name)
{
    return name == "PIA" || name == "Hideme" || name == "IPVanish";
}

} // namespace

extern "C" int get_peer_key(struct wg_key_pair *records, int count)
{
    if (!wg::path_exists(common::root_path("/usr/bin/wg")))
        return -1;
    for (int index = 0; index < count; ++index) {
        // The private key reaches `wg pubkey` on its standard input: a
        // command line would show it to every user through the process list.
        wg::KeyPair pair = wg::generate_key_pair();
        if (pair.private_key.empty() || pair.public_key.empty())
            return -1;
        std::snprintf(records[index].private_key, sizeof records[index].private_key, "%s",
                      pair.private_key.c_str());
        std::snprintf(records[index].public_key, sizeof records[index].public_key, "%s",
                      pair.public_key.c_str());
    }
    return 0;
}

extern "C" void clean_group_peer(int group_id)
{
    // A handle of its own, committed at once: the removals stand even when
    // the caller's handle, opened earlier, later fails.
    wg::Store store;
    wg::remove_peers_of_group(store, group_id);
    store.commit(wg::layout::package);
    ::sync();
}

extern "C" int clear_provider_token(const char *provider_name)
{
    if (!provider_name)
        return -1;
    for (const TokenFile &token : token_files) {
        if (std::strcmp(provider_name, token.provider) == 0)
            return ::unlink(common::root_path(token.path).c_str()) == 0 ? 0 : -1;
    }
    return -1;
}

extern "C" int update_provider_config(int group_id, int peer_id)
{
    std::string group_name;
    {
        wg::Store store;
        group_name = store.get(
            wg::layout::option_path(wg::layout::group_section(group_id), "group_name"), 64);
    }
    if (!is_companion_provider(group_name))
        return 0;
    // The request goes to the bus client as one argument, without a shell.
    const std::string request = "{\"module\":\"wg_client\",\"func\":\"update_provider_config\","
                                "\"params\":{\"group_id\":" + std::to_string(group_id) +
                                ", \"peer_id\":" + std::to_string(peer_id) +
                                ", \"update_all\":false}}";
    common::run_command({"ubus", "call", "qx-session", "call", request}, {}, companion_timeout_ms,
                        companion_answer_bytes);
    return 0;
}
