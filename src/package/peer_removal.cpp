// peer_removal.cpp - removing the peers of a group.
#include "package/peer_removal.h"

#include <unistd.h>

#include "frame/numbers.h"
#include "package/layout.h"
#include "package/packages.h"

namespace wg {

// Deletes the peer sections whose group_id matches a group, either through the caller's store,
// which is left uncommitted, or through a store opened and committed here.
std::unordered_set<int> remove_peers_of_group(Store &store, int group_number,
                                              std::optional<int> kept_peer)
{
    std::unordered_set<int> removed;
    for (int index = store.count(layout::peers_path) - 1; index >= 0; --index) {
        if (read_number(store.get_idx(layout::peers_path, index, "group_id", width::number)) !=
            group_number)
            continue;
        // Name and number are taken while the index still points at this peer, since removing it
        // shifts the sections behind it.
        const std::string peer = store.section_name(layout::peers_path, index);
        const int number = layout::section_number(peer, layout::peer_prefix);
        if (kept_peer && number == *kept_peer)
            continue;
        removed.insert(number);
        store.remove(layout::section_path(peer));
    }
    return removed;
}

bool remove_peers_of_group_now(int group_number)
{
    Store store{packages::wireguard};
    remove_peers_of_group(store, group_number);
    // The result is kept across sync(), which runs even after a failed commit.
    const bool saved = store.commit(layout::package);
    ::sync();
    return saved;
}

} // namespace wg
