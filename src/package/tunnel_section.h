// tunnel_section.h - the tunnel's interface section `network.wgclient`, as
// every family reads and writes it: which peer section it names, whether
// the tunnel is enabled, and the guard that keeps a running tunnel's peer.
#pragma once

#include <optional>
#include <string>

#include "frame/errors.h"
#include "frame/store.h"
#include "package/packages.h"

namespace wg::tunnel_section {

inline constexpr const char *package = packages::network;

// What the section says.
struct Stand {
    bool present = false;  // the section exists
    std::string peer;      // `config`: "peer_%d" of the configured peer, "" when unset
    std::string disabled;  // `disabled` as stored, "" when absent

    // The tunnel is enabled while `disabled` reads "0".
    bool enabled() const { return disabled == "0"; }
};

Stand read(Store &store);

// `disabled` and `config` where a missing option and an empty one differ.
std::optional<std::string> find_disabled(Store &store);
std::optional<std::string> find_configured_peer(Store &store);

// An enabled interface of protocol "wgclient" on the peer section.
void enable_on(Store &store, const std::string &peer);
// True when the section already is what enable_on and remove_setup_script
// leave: a reload of networking would then see no change and leave the
// running interface as it is.
bool enabled_on(Store &store, const std::string &peer);
void set_disabled(Store &store);
// The peer named, the tunnel left disabled.
void configure_disabled(Store &store, const std::string &peer);
// The setup script written outside the module for one start only.
void remove_setup_script(Store &store);

// Removes the section and commits `network`; false when that failed.
bool remove_section(Store &store);

// How a removal tells that the tunnel is stopped: each has its own reading
// of `disabled`.
enum class StoppedWhen {
    disabled_reads_1,     // anything but "1" counts as running
    disabled_not_0,       // only "0" counts as running
};

// The running tunnel keeps its peer. When takes_peer(stand) says the
// removal would take the configured peer, it goes on only on a stopped
// tunnel, and then takes the section with it (start makes it anew):
// Error::peer_in_use, Error::save_failed when `network` could not be
// saved, else Error::none. A `network` that cannot be read never passes
// as "no tunnel": the store ends the method (31) at its read.
template <class TakesPeer>
Error guard_configured_peer(Store &store, StoppedWhen stopped_when, TakesPeer &&takes_peer)
{
    const Stand stand = read(store);
    if (!stand.present || !takes_peer(stand))
        return Error::none;
    const bool stopped = stopped_when == StoppedWhen::disabled_reads_1 ? stand.disabled == "1"
                                                                        : stand.disabled != "0";
    if (!stopped)
        return Error::peer_in_use;
    return remove_section(store) ? Error::none : Error::save_failed;
}

} // namespace wg::tunnel_section
