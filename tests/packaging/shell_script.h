// shell_script.h - running the router's shell pieces for real: a script in
// a sandbox root, run by dash and by busybox's ash (the router's shell), with
// `uci` on PATH being our quci over the root's package files.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "support/sandbox.h"

namespace packaging_tests {

struct ScriptRun {
    int status = -1;
    std::string out;
    std::string err;
};

// The shells the scripts are run by, as command words for the shell line.
// The first is the machine's /bin/sh; the second is busybox's ash, run
// with busybox's cat, sed and tr as on a router.
inline const char *const shells[] = {"/bin/sh", "busybox sh"};

// "sh" or "busybox_ash", for the names of the tests run by each.
std::string shell_name(const testing::TestParamInfo<const char *> &param_info);

// True when the shell can run here; busybox comes from scripts/setup-deps.sh.
bool shell_available(const std::string &shell);

// Puts `uci` (the quci command) first on the scripts' PATH.
void install_uci(const testing_support::Sandbox &sandbox);

// Appends UCI text to the root's wireguard package.
void add_sections(const testing_support::Sandbox &sandbox, const std::string &uci_text);

// Writes body into a script under the root and runs it with the shell and
// the sandbox's environment; stderr is collected apart from stdout.
ScriptRun run_script(const testing_support::Sandbox &sandbox, const std::string &shell,
                     const std::string &body);

// A command of the netifd harness for an interface ("setup", "ifup",
// "teardown", ...), the harness and the handler both run by the shell.
ScriptRun run_netifd(const testing_support::Sandbox &sandbox, const std::string &shell,
                     const std::string &command, const std::string &interface);

// The library the handler sources, in the source tree.
std::string conf_library();

// Script lines that load the peer section and print its configuration.
std::string generate_conf(const std::string &section);

// The real `wg-quick strip` of the text, saved as wg-quick wants it: a file
// named for the interface, readable by its owner only.
std::string wg_quick_strip(const testing_support::Sandbox &sandbox, const std::string &conf);

// Single-quotes a path or word for a shell line.
std::string quoted(const std::string &word);

// Text without its trailing line ends.
std::string without_trailing_newlines(std::string text);

} // namespace packaging_tests
