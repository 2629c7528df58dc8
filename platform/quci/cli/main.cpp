// main.cpp - `quci`: shows and edits the store like OpenWrt's `uci`, under
// $WG_CLIENT_ROOT like the rest of the system (or in the folder -c names).
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "commands.h"

namespace {

// Standard input, read whole (batch and import only).
std::string read_input()
{
    std::string text;
    char chunk[65536];
    ssize_t got;
    while ((got = ::read(STDIN_FILENO, chunk, sizeof chunk)) != 0) {
        if (got < 0)
            break;
        text.append(chunk, static_cast<std::size_t>(got));
    }
    return text;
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
    const std::string input = !command.empty() && (command.front() == "batch" || command.front() == "import")
                                  ? read_input()
                                  : std::string();
    quci::cli::Context context{store, program, quiet, name_anonymous, merge, form, input};
    const quci::cli::Outcome outcome = usable ? quci::cli::run(context, command)
                                              : quci::cli::Outcome{255, {}, quci::cli::usage_text(program)};
    std::fwrite(outcome.out.data(), 1, outcome.out.size(), stdout);
    // Output first, then the messages, whatever the buffering.
    const bool written = std::fflush(stdout) == 0;
    std::fwrite(outcome.err.data(), 1, outcome.err.size(), stderr);
    return written ? outcome.exit_code : 1;
}
