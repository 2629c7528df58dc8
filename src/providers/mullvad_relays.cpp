// mullvad_relays.cpp - one peer for every relay of the countries the user
// picked from the cached relay list, written as batch text and appended to
// the package in one step.
#include <cstdio>
#include <string>
#include <vector>

#include "frame/store.h"
#include "package/batch.h"
#include "package/identifiers.h"
#include "package/layout.h"
#include "package/packages.h"
#include "providers/mullvad.h"
#include "providers/provider_settings.h"
#include "providers/relay_entries.h"
#include "providers/relay_list.h"
#include "providers/tunnel_peer.h"

namespace wg::providers::mullvad {
namespace {

constexpr int first_peer_counter = 2000;

// What every peer of the group shares: the group's key and addresses and
// the DNS server.
struct GroupInterface {
    int group_id = 0;
    std::string address_v4;
    std::string address_v6;
    std::string private_key;
    std::string dns;
};

// The group's `address` is "IPv4/prefix,IPv6/prefix"; without a comma it
// gives the IPv4 part alone.
GroupInterface read_group_interface(Store &store, int group_id)
{
    GroupInterface group;
    group.group_id = group_id;
    const std::string section = layout::group_section(group_id);
    const std::string address = store.get(layout::option_path(section, "address"), width::list);
    char address_v4[32] = {};
    char address_v6[256] = {};
    std::sscanf(address.c_str(), "%31[^,],%255s", address_v4, address_v6);
    group.address_v4 = address_v4;
    group.address_v6 = address_v6;
    group.private_key = store.get(layout::option_path(section, "private_key"), width::key);
    group.dns = mullvad_dns(store);
    return group;
}

BatchSection relay_peer(int number, const GroupInterface &group, const std::string &picked,
                        const std::string &location, const Relay &relay)
{
    BatchSection peer(layout::peers_type, layout::peer_section(number), false);
    peer.option("group_id", std::to_string(group.group_id))
        .option("name", layout::provider_peer_name(picked, relay.hostname))
        .option("location", location)
        .option("address_v4", group.address_v4)
        .option("address_v6", group.address_v6)
        .option("private_key", group.private_key)
        .option("dns", group.dns)
        .option("end_point", relay.ipv4_addr_in + ":" + std::to_string(relay.multihop_port))
        .option("public_key", relay.public_key)
        .option("allowed_ips", "0.0.0.0/0,::/0")
        .option("persistent_keepalive", "25")
        .option("mtu", "1380")
        .option("local_access", "0")
        .option("masq", "1");
    return peer;
}

// What the picks write: one peer per usable relay, the tunnel's peer
// standing for its own relay when one of the picks has it.
struct RelayPeers {
    BatchFile &batch;
    UpwardCount &numbers;
    const GroupInterface &group;
    std::optional<TunnelPeer> kept;
    bool kept_stands = false;

    bool write_country(const std::string &picked, json_t *country);
};

// Writes a peer for every usable relay of the country's cities.
bool RelayPeers::write_country(const std::string &picked, json_t *country)
{
    const std::string country_name = *place_name(country);
    json_t *cities = json_object_get(country, "cities");
    for (std::size_t city_index = 0; city_index < json_array_size(cities); ++city_index) {
        json_t *city = json_array_get(cities, city_index);
        std::optional<std::string> city_name = place_name(city);
        if (!city_name)
            continue;
        const std::string location = country_name + ", " + *city_name;
        json_t *relays = json_object_get(city, "relays");
        for (std::size_t relay_index = 0; relay_index < json_array_size(relays); ++relay_index) {
            std::optional<Relay> relay = read_relay(json_array_get(relays, relay_index));
            if (!relay)
                continue;
            if (kept && !kept_stands && relay->public_key == kept->public_key) {
                kept_stands = true;
                continue;
            }
            const std::optional<int> number = numbers.next();
            if (!number || !batch.add(relay_peer(*number, group, picked, location, *relay)))
                return false;
        }
    }
    return true;
}

// The tunnel's peer when one of the picked countries has its relay.
std::optional<TunnelPeer> kept_if_picked(const std::optional<TunnelPeer> &peer, json_t *relay_list,
                                         const std::vector<std::string> &picked_countries)
{
    // A peer without a key names no server.
    if (!peer || peer->public_key.empty())
        return std::nullopt;
    for (const std::string &picked : picked_countries) {
        json_t *country = find_country(relay_list, picked);
        if (country && country_has_relay(country, peer->public_key))
            return peer;
    }
    return std::nullopt;
}

} // namespace

Failed write_relay_peers(int group_number, const std::vector<std::string> &picked_countries)
{
    common::JsonPtr relay_list = load_relay_list();
    if (!relay_list)
        return Failure{Error::provider_failed,
                       "There is no usable relay list: fill the group from its account first."};

    Store store{packages::wireguard, packages::network};
    const std::optional<TunnelPeer> peer = tunnel_peer_of_group(store, group_number);
    const std::optional<TunnelPeer> kept = kept_if_picked(peer, relay_list.get(), picked_countries);
    if (Failed refused = refuse_taking(peer, kept.has_value(),
                                       "whose relay is in none of the countries picked"))
        return refused;
    BatchFile batch;
    // Refused before the group's peers are touched: without a batch file
    // no new peer could be written.
    if (!batch.create(layout::mullvad_batch_file))
        return save_failure();
    // The group gets exactly the peers of this call; the numbers of the
    // peers it had are free again for them.
    if (Failed failed = remove_refilled_peers(
            store, group_number, kept ? std::optional<int>(kept->number) : std::nullopt))
        return failed;
    const GroupInterface group = read_group_interface(store, group_number);
    UpwardCount numbers(store, first_peer_counter);
    RelayPeers peers{batch, numbers, group, kept};
    for (const std::string &picked : picked_countries) {
        json_t *country = find_country(relay_list.get(), picked);
        if (country && !peers.write_country(picked, country))
            return save_failure();
    }
    // No handle may be open while the package file is appended to.
    if (!save_and_sync(store, layout::package) || !batch.append_to(layout::package))
        return save_failure();
    return std::nullopt;
}

} // namespace wg::providers::mullvad
