// tunnel_section.cpp - reading and writing `network.wgclient`.
#include "package/tunnel_section.h"

namespace wg::tunnel_section {
namespace {

constexpr const char *section = "network.wgclient";

std::string option(const char *name) { return std::string(section) + "." + name; }

} // namespace

Stand read(Store &store)
{
    Stand stand;
    stand.present = store.exists(section);
    // With no section both texts stay empty and enabled() is false. A present section without
    // `disabled` also gives "", which guard_configured_peer takes as running under
    // disabled_reads_1 but as stopped under disabled_not_0.
    if (stand.present) {
        stand.peer = store.get(option("config"), width::short_text);
        stand.disabled = store.get(option("disabled"), width::number);
    }
    return stand;
}

std::optional<std::string> find_disabled(Store &store)
{
    return store.find(option("disabled"), width::number);
}

std::optional<std::string> find_configured_peer(Store &store)
{
    return store.find(option("config"), width::text);
}

void enable_on(Store &store, const std::string &peer)
{
    // The section gets its type first, as options written to a missing section would not be
    // stored.
    store.set(section, "interface");
    store.set(option("proto"), "wgclient");
    store.set(option("config"), peer);
    store.set(option("disabled"), "0");
}

bool enabled_on(Store &store, const std::string &peer)
{
    // `config` is read with find, so a missing option never equals the peer, not even an empty
    // one.
    return store.get(section, width::short_text) == "interface" &&
           store.get(option("proto"), width::short_text) == "wgclient" &&
           store.find(option("config"), width::text) == peer &&
           store.get(option("disabled"), width::number) == "0" &&
           !store.find(option("pre_setup_script"), width::number);
}

void set_disabled(Store &store) { store.set(option("disabled"), "1"); }

// Writes neither the section type nor `proto`, so the section must already exist; committing is
// left to the caller.
void configure_disabled(Store &store, const std::string &peer)
{
    store.set(option("config"), peer);
    store.set(option("disabled"), "1");
}

void remove_setup_script(Store &store) { store.remove(option("pre_setup_script")); }

bool remove_section(Store &store)
{
    // Unlike the setters above, this commits, which saves other pending `network` changes too.
    store.remove(section);
    return store.commit(package);
}

} // namespace wg::tunnel_section
