// tunnel_support.h - what the tunnel suites share: a package with one known
// peer, the tunnel's interface section, and reading options back.
#pragma once

#include <string>

#include "support/sandbox.h"
#include "support/stored.h"

namespace tunnel_test {

// group_3 "Home" (a user group) with peer_12 "Amsterdam"; `peer_extra` is
// added to the peer's option lines.
std::string home_sections(const std::string &peer_extra = "");
// The installed package followed by the home sections.
std::string home_package(const testing_support::Sandbox &sandbox,
                         const std::string &peer_extra = "");

// Adds `config interface 'wgclient'` with the given option lines to the
// network package.
void add_interface(const testing_support::Sandbox &sandbox, const std::string &option_lines);

using testing_support::stored;

using testing_support::fixture;

using testing_support::err_code;

// The answer with the given members replaced: expected answers are written
// as one text plus the members a case changes.
std::string answer_with(const std::string &base, const std::string &changes);

} // namespace tunnel_test
