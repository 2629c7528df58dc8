// main.cpp - `quci`: shows and edits the store like OpenWrt's `uci`, under
// $WG_CLIENT_ROOT like the rest of the system (or in the folder -c names).
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <unistd.h>

#include "commands.h"
#include "common/file_io.h"

namespace {

// Standard input, read whole (batch and import only); a failed read is no
// input at all, never a part of it taken for the whole.
bool read_input(std::string &text)
{
    return common::read_bounded(STDIN_FILENO, std::numeric_limits<std::size_t>::max() - 1, text) ==
           common::ReadEnd::complete;
}

std::string program_name(const char *argv0)
{
    const char *slash = std::strrchr(argv0, '/');
    return slash ? slash + 1 : argv0;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string program = program_name(argc > 0 ? argv[0] : "quci");
    std::string directory = quci::default_config_directory();
    quci::cli::Arguments command;
    bool quiet = false;
    bool name_anonymous = false;
    bool merge = false;
    quci::cli::ShowForm form;
    bool usable = true;
    int next = 1;
    for (; next < argc && argv[next][0] == '-' && usable; ++next) {
        const std::string option = argv[next];
        const bool takes_value = option == "-c" || option == "-d";
        if (takes_value && next + 1 >= argc) {
            usable = false;
            break;
        }
        if (option == "-c")
            directory = argv[++next];
        else if (option == "-d")
            form.delimiter = argv[++next];
        else if (option == "-q")
            quiet = true;
        else if (option == "-X")
            form.section_names = true;
        else if (option == "-n")
            name_anonymous = true;
        else if (option == "-N")
            name_anonymous = false;
        else if (option == "-m")
            merge = true;
        else
            usable = false;
    }
    if (usable)
        command.assign(argv + next, argv + argc);

    quci::Store store({}, directory);
    std::string input;
    const bool reads_input = !command.empty() && (command.front() == "batch" || command.front() == "import");
    const bool input_read = !reads_input || read_input(input);
    quci::cli::Context context{store, program, quiet, name_anonymous, merge, form, input};
    quci::cli::Outcome outcome;
    if (!usable)
        outcome = {255, {}, quci::cli::usage_text(program)};
    else if (!input_read)
        outcome = {1, {}, quiet ? "" : program + ": cannot read standard input\n"};
    else
        outcome = quci::cli::run(context, command);
    std::fwrite(outcome.out.data(), 1, outcome.out.size(), stdout);
    // Output first, then the messages, whatever the buffering.
    const bool written = std::fflush(stdout) == 0;
    std::fwrite(outcome.err.data(), 1, outcome.err.size(), stderr);
    return written ? outcome.exit_code : 1;
}
