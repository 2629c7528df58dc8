// test_root.h - router states the route and settings tests set up in a
// sandbox root: the tunnel's interface section, the route-update script
// stand-in, rule sections, and a store that cannot save.
#pragma once

#include <csignal>
#include <string>
#include <sys/resource.h>

#include <jansson.h>

#include "support/sandbox.h"

namespace testing_support {

// network.wgclient as start leaves it: running on peer_<peer> when
// disabled is "0", stopped when "1".
inline void set_tunnel(const Sandbox &sandbox, int peer, const char *disabled)
{
    sandbox.write("/etc/config/network",
                  sandbox.read("/etc/config/network") +
                      "\nconfig interface 'wgclient'\n\toption proto 'wgclient'\n"
                      "\toption config 'peer_" + std::to_string(peer) + "'\n"
                      "\toption disabled '" + disabled + "'\n");
}

// Replaces the route-update script by one that logs its arguments, each in
// brackets, so a test sees how many words the module's line gave it.
inline void log_route_updates(const Sandbox &sandbox)
{
    sandbox.write("/etc/wireguard/scripts/wgclient-route-update.sh",
                  fixture("routes/route-update-logger.sh"), 0755);
}

// A route_rules section appended to the wireguard package.
inline std::string rule_text(int number, const std::string &options)
{
    return "\nconfig route_rules 'rule_" + std::to_string(number) + "'\n" + options;
}

inline void add_package_text(const Sandbox &sandbox, const std::string &text)
{
    sandbox.write("/etc/config/wireguard", sandbox.read("/etc/config/wireguard") + text);
}

// While it lives, no file of this process can grow past a few bytes: a
// commit cannot write its new package file, as on a full flash.
class FailingWrites {
public:
    FailingWrites()
    {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        saved_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit tiny = saved_;
        tiny.rlim_cur = 16;
        ::setrlimit(RLIMIT_FSIZE, &tiny);
    }
    ~FailingWrites()
    {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, saved_handler_);
    }
    FailingWrites(const FailingWrites &) = delete;
    FailingWrites &operator=(const FailingWrites &) = delete;

private:
    rlimit saved_{};
    void (*saved_handler_)(int) = nullptr;
};

// An exported method called in this process while no package can be saved.
inline Json call_while_writes_fail(const Sandbox &sandbox, int (*method)(json_t *, json_t *),
                                   const std::string &params)
{
    FailingWrites full_disk;
    return sandbox.call_here(method, params);
}

} // namespace testing_support
