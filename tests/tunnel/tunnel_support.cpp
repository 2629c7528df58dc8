// tunnel_support.cpp - shared steps of the tunnel suites.
#include "tunnel_support.h"

using namespace testing_support;

namespace tunnel_test {

// The text opens with a line break, so it can follow any package text directly. `peer_extra` comes
// last and so falls into the section of peer_12; it must be whole option lines, each with its own
// line end.
std::string home_sections(const std::string &peer_extra)
{
    return "\nconfig groups 'group_3'\n"
           "\toption group_name 'Home'\n"
           "\toption group_type '2'\n"
           "\toption auth_type '0'\n"
           "\nconfig peers 'peer_12'\n"
           "\toption group_id '3'\n"
           "\toption name 'Amsterdam'\n"
           "\toption address_v4 '10.7.0.2/32'\n"
           "\toption private_key 'cHJpdmF0ZQ=='\n"
           "\toption public_key 'cHVibGlj'\n"
           "\toption end_point 'vpn.example.net:51820'\n"
           "\toption allowed_ips '0.0.0.0/0'\n" +
           peer_extra;
}

std::string home_package(const Sandbox &sandbox, const std::string &peer_extra)
{
    return sandbox.read("/etc/config/wireguard") + home_sections(peer_extra);
}

// Rewrites the whole package with the section at its end, so the file must exist first and a
// second call adds a second section.
void add_interface(const Sandbox &sandbox, const std::string &option_lines)
{
    sandbox.write("/etc/config/network", sandbox.read("/etc/config/network") +
                                             "\nconfig interface 'wgclient'\n" + option_lines);
}

std::string answer_with(const std::string &base, const std::string &changes)
{
    Json answer = parse_json(base);
    Json replaced = parse_json(changes);
    // Only members already in `base` change, and nested objects are replaced whole: {"a":1,"b":2}
    // with {"b":3,"c":4} gives {"a":1,"b":3}.
    json_object_update_existing(answer.get(), replaced.get());
    return dump_json(answer.get());
}

} // namespace tunnel_test
