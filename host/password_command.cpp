// password_command.cpp - `rpc-host passwd`: sets the web login's password,
// read from standard input (never the command line, where `ps` shows it).
#include <cstdio>
#include <iostream>
#include <string>
#include <termios.h>
#include <unistd.h>

#include "commands.h"
#include "password.h"

namespace host {
namespace {

// Turns off the terminal's echo while the password is typed.
class HiddenInput {
public:
    HiddenInput()
    {
        // When stdin is a pipe or file, active_ stays false and the destructor leaves everything
        // alone.
        if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved_) == 0) {
            termios quiet = saved_;
            // Only echo is cleared, so the terminal still handles line editing such as backspace.
            quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
            // TCSAFLUSH also drops input typed before echo went off.
            active_ = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
        }
    }
    ~HiddenInput()
    {
        if (active_)
            tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_);
    }
    HiddenInput(const HiddenInput &) = delete;
    HiddenInput &operator=(const HiddenInput &) = delete;

private:
    termios saved_ {};
    bool active_ = false;
};

bool read_line(const char *prompt, std::string &line)
{
    const bool interactive = isatty(STDIN_FILENO);
    if (interactive)
        std::fprintf(stderr, "%s", prompt);
    // Restores the echo when read_line returns, on every path.
    HiddenInput hidden;
    const bool got = static_cast<bool>(std::getline(std::cin, line));
    // The user's Enter was not echoed, so the cursor is moved to a new line here.
    if (interactive)
        std::fprintf(stderr, "\n");
    // Input with CRLF line ends leaves a carriage return, which would otherwise become part of the
    // password.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    // An empty line still counts as read; run_passwd refuses it itself.
    return got || !line.empty();
}

} // namespace

int run_passwd(const std::string &, const std::vector<std::string> &args)
{
    if (!args.empty()) {
        std::fprintf(stderr, "rpc-host: usage: passwd  (the password is read from stdin)\n");
        return 2;
    }
    std::string password;
    if (!read_line("New password: ", password) || password.empty()) {
        std::fprintf(stderr, "rpc-host: no password given\n");
        return 2;
    }
    // Asked twice only at a terminal, where a typing mistake would go unseen; piped input needs
    // just one line.
    if (isatty(STDIN_FILENO)) {
        std::string again;
        if (!read_line("Repeat it: ", again) || again != password) {
            std::fprintf(stderr, "rpc-host: the two passwords differ; nothing changed\n");
            return 2;
        }
    }
    std::string error;
    if (!store_password(password, error)) {
        std::fprintf(stderr, "rpc-host: %s\n", error.c_str());
        return 1;
    }
    std::fprintf(stderr, "rpc-host: the web password is set (%s)\n", password_file_path().c_str());
    return 0;
}

} // namespace host
