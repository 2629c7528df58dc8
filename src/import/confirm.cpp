// confirm.cpp - confirm_config: every file the last check passed becomes a
// peer of the chosen group, appended to the package in one batch.
#include <optional>

#include "frame/fs.h"
#include "frame/method.h"
#include "frame/params.h"
#include "frame/store.h"
#include "import/addresses.h"
#include "import/conf_parser.h"
#include "import/entry_names.h"
#include "import/import_dirs.h"
#include "import/sorting.h"
#include "qx_utils.h"
#include "package/batch.h"
#include "package/identifiers.h"
#include "package/layout.h"
#include "wg_client.h"

namespace wg::import {
namespace {

// Imported peers are numbered upward from the peer count plus this.
constexpr int import_number_base = 2000;
constexpr const char *default_keepalive = "25";

struct ImportedPeer {
    std::optional<std::string> name;
    wg_stat record;
    InterfaceAddresses addresses;
};

// The file's values read again, now with their texts. The check passed it,
// but only what still parses whole is imported: the passed directory may
// hold a file the check never saw.
std::optional<ImportedPeer> read_imported_peer(const std::string &directory,
                                               const std::string &entry)
{
    if (!entry_refusal(directory, entry).empty())
        return std::nullopt;
    ImportedPeer peer;
    const std::string path = directory + "/" + entry;
    if (!parse_config_file(path.c_str(), &peer.record, WG_PARSE_VALUES).acceptable())
        return std::nullopt;
    peer.addresses = split_addresses(peer.record.address);
    if (!peer.addresses.rejected.empty())
        return std::nullopt;
    peer.name = peer_name_of(entry);
    return peer;
}

bool seen_with_text(const wg_stat &record, wg_config_key key, const char *text)
{
    return record.seen[key] && text[0] != '\0';
}

// The section's lines in the order the package keeps for imported peers.
BatchSection peer_section(int peer_number, int group_number, const ImportedPeer &peer)
{
    const wg_stat &record = peer.record;
    BatchSection section(layout::peers_type, layout::peer_section(peer_number), true);
    section.option("group_id", std::to_string(group_number));
    if (peer.name)
        section.option("name", *peer.name);
    section.option("address_v4", peer.addresses.v4).option("address_v6", peer.addresses.v6);
    if (!peer.addresses.v6.empty())
        section.option("ipv6_enable", "1");
    section.option("end_point", record.endpoint);
    if (seen_with_text(record, WG_KEY_LISTEN_PORT, record.listen_port))
        section.option("listen_port", record.listen_port);
    section.option("private_key", record.private_key).option("public_key", record.public_key);
    const bool preshared = seen_with_text(record, WG_KEY_PRESHARED_KEY, record.preshared_key);
    section.option("presharedkey_enable", preshared ? "1" : "0");
    if (preshared)
        section.option("preshared_key", record.preshared_key);
    section.option("allowed_ips", record.allowed_ips);
    if (record.dns[0] != '\0')
        section.option("dns", record.dns);
    section.option("persistent_keepalive",
                   seen_with_text(record, WG_KEY_PERSISTENT_KEEPALIVE, record.persistent_keepalive)
                       ? record.persistent_keepalive
                       : default_keepalive);
    if (seen_with_text(record, WG_KEY_MTU, record.mtu))
        section.option("mtu", record.mtu);
    section.option("local_access", "0").option("masq", "1");
    return section;
}

// Writes one section per importable file of the passed directory.
int write_passed_peers(Store &store, int group_number, BatchFile &batch)
{
    const std::string passed = passed_directory();
    if (!is_own_directory(passed))
        return err::none;
    UpwardCount numbers(store, store.count(layout::peers_path) + import_number_base);
    for (const std::string &entry : directory_entries(passed)) {
        const std::optional<ImportedPeer> peer = read_imported_peer(passed, entry);
        if (!peer)
            continue;
        const int number = numbers.next();
        if (number < 0)
            return err::save_failed;
        const BatchSection section = peer_section(number, group_number, *peer);
        // A value the batch text cannot carry spoils only its own peer.
        if (section.usable() && !batch.add(section))
            return err::save_failed;
    }
    return err::none;
}

// The sorting directories go only once the peers are in the package: a
// failed append leaves the passed files for another try.
int confirm_config_body(json_t *params)
{
    if (!has_param(params, "group_id"))
        return err::missing_param;
    const int group_number = int_param(params, "group_id");
    qx_log_level(6);
    Store store;
    BatchFile batch;
    if (!batch.create(layout::batch_file))
        return err::save_failed;
    if (const int n = write_passed_peers(store, group_number, batch); n != err::none)
        return n;
    store.release();
    if (!batch.append_to(layout::package_file))
        return err::save_failed;
    remove_sorting_directories();
    return err::none;
}

} // namespace
} // namespace wg::import

extern "C" int confirm_config(json_t *params, json_t *result)
{
    return wg::run_method(result, [&] { return wg::import::confirm_config_body(params); });
}
