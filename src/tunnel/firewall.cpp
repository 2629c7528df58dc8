// firewall.cpp - writes the `wgclient` firewall zone with its forwardings
// and starts the command line that makes the running system follow it.
#include "tunnel/firewall.h"

#include <string>
#include <unistd.h>

#include "frame/quoting.h"
#include "frame/store.h"
#include "package/packages.h"
#include "qx_utils.h"

namespace wg::tunnel {
namespace {

// One firewall section, written option by option through the handle.
class FirewallSection {
public:
    FirewallSection(Store &store, const char *name) : store_(store), path_("firewall.")
    {
        path_.append(name);
    }
    FirewallSection &create(const char *type)
    {
        store_.set(path_, type);
        return *this;
    }
    FirewallSection &set(const char *option, const char *value)
    {
        store_.set(path_ + "." + option, value);
        return *this;
    }

private:
    Store &store_;
    std::string path_;
};

void write_forwarding(Store &store, const char *name, const char *source, const char *dest)
{
    FirewallSection(store, name)
        .create("forwarding")
        .set("src", source)
        .set("dest", dest)
        .set("enabled", "1");
}

void write_enabled_zone(Store &store, bool masq, bool local_access)
{
    FirewallSection zone(store, "wgclient");
    zone.create("zone")
        .set("name", "wgclient")
        .set("forward", "DROP")
        .set("output", "ACCEPT")
        .set("mtu_fix", "1")
        .set("network", "wgclient")
        .set("enabled", "1");
    write_forwarding(store, "wgclient2wan", "wgclient", "wan");
    if (local_access) {
        zone.set("input", "ACCEPT");
        write_forwarding(store, "wgclient2lan", "wgclient", "lan");
    } else {
        zone.set("input", "DROP");
        // Only switched off: the section stays for the next time local
        // access is given.
        FirewallSection(store, "wgclient2lan").set("enabled", "0");
    }
    zone.set("masq", switch_text(masq)).set("masq6", switch_text(masq));
    write_forwarding(store, "lan2wgclient", "lan", "wgclient");
    write_forwarding(store, "guest2wgclient", "guest", "wgclient");
}

// wgclient2lan keeps its state: it follows the peer's local access, which
// the next start writes again.
void write_disabled_zone(Store &store)
{
    for (const char *section : {"wgclient", "lan2wgclient", "guest2wgclient", "wgclient2wan"})
        FirewallSection(store, section).set("enabled", "0");
}

std::string tunnel_command_line(const char *action)
{
    return quiet_command("/usr/bin/setup_vpn_dns", std::string(action) + " wgclient") + "; " +
           firewall_reload_line();
}

} // namespace

std::string firewall_reload_line()
{
    return quiet_command("/etc/init.d/firewall", "reload") + "; " +
           quiet_command("/usr/bin/clean_client_conntrack");
}

bool set_wgclient_firewall(bool enable, int masq, int local_access)
{
    bool saved = false;
    {
        Store store{packages::firewall};
        if (enable)
            write_enabled_zone(store, masq == 1, local_access == 1);
        else
            write_disabled_zone(store);
        saved = store.commit(packages::firewall);
    }
    ::sync();
    // Run also after a failed commit: the DNS set-up follows the tunnel,
    // and a reload of the unchanged firewall does no harm.
    fork_exec(tunnel_command_line(enable ? "up" : "down").c_str());
    return saved;
}

} // namespace wg::tunnel
