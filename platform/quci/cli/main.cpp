// main.cpp - `quci`: shows and edits the store like OpenWrt's `uci`, under
// $WG_CLIENT_ROOT like the rest of the system.
#include <cstdio>
#include <cstring>
#include <string>

#include "commands.h"

namespace {

constexpr const char *usage_text =
    "Usage: quci [-q] <command> [<arguments>]\n"
    "\n"
    "Commands:\n"
    "\tshow     [<package>[.<section>[.<option>]]]\n"
    "\tget      <package>.<section>[.<option>]\n"
    "\tset      <package>.<section>[.<option>]=<value>\n"
    "\tdelete   <package>.<section>[.<option>]\n"
    "\tadd_list <package>.<section>.<option>=<value>\n"
    "\tadd      <package> <type>\n"
    "\texport   [<package>]\n"
    "\tcommit   [<package>]\n"
    "\n"
    "Sections are named or given as @<type>[<index>] (-1 is the last).\n"
    "set, delete, add_list and add are committed at once; commit has\n"
    "nothing left to do. -q leaves error messages out.\n";

using Command = quci::cli::Outcome (*)(quci::Store &, const quci::cli::Arguments &);

Command command_named(const std::string &name)
{
    static constexpr struct {
        const char *name;
        Command run;
    } commands[] = {
        {"show", quci::cli::show},         {"get", quci::cli::get},
        {"set", quci::cli::set},           {"delete", quci::cli::remove},
        {"add_list", quci::cli::add_list}, {"add", quci::cli::add},
        {"export", quci::cli::export_packages}, {"commit", quci::cli::commit},
    };
    for (const auto &command : commands)
        if (name == command.name)
            return command.run;
    return nullptr;
}

} // namespace

int main(int argc, char **argv)
{
    int next = 1;
    bool quiet = false;
    if (next < argc && std::strcmp(argv[next], "-q") == 0) {
        quiet = true;
        ++next;
    }
    Command command = next < argc ? command_named(argv[next]) : nullptr;
    if (!command) {
        std::fputs(usage_text, stderr);
        return 1;
    }
    quci::cli::Arguments args(argv + next + 1, argv + argc);
    quci::Store store;
    const quci::cli::Outcome outcome = command(store, args);
    std::fwrite(outcome.out.data(), 1, outcome.out.size(), stdout);
    // Output first, then the message, whatever the buffering.
    const bool written = std::fflush(stdout) == 0;
    if (outcome.exit_code != 0 && !quiet)
        std::fprintf(stderr, "quci: %s\n", outcome.error.c_str());
    return written ? outcome.exit_code : 1;
}
