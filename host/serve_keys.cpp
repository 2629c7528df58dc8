// serve_keys.cpp - `wg genkey` and `wg pubkey` run as children with the
// key on their standard input and output, bounded in output and time.
#include "serve_keys.h"

#include "common/child_process.h"
#include "serve_limits.h"

namespace host {
namespace {

// A key and its line end; anything longer is not a key.
constexpr std::size_t most_output = 128;

bool is_base64_char(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/';
}

// `wg WHAT` with input on its standard input; its output's first line.
bool run_wg(const char *what, const std::string &input, std::string &line, std::string &error)
{
    const common::CommandResult run =
        common::run_command({"wg", what}, input,
                            static_cast<int>(limits::key_tool_time.count()), most_output);
    if (run.timed_out || run.status != 0) {
        error = std::string("wg ") + what + (run.timed_out ? " took too long" : " failed");
        return false;
    }
    line = run.output.substr(0, run.output.find('\n'));
    return true;
}

} // namespace

bool is_key_text(const std::string &text)
{
    if (text.size() != 44 || text.back() != '=')
        return false;
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (!is_base64_char(text[i]))
            return false;
    }
    return true;
}

bool public_key_of(const std::string &private_key, std::string &public_key, std::string &error)
{
    if (!run_wg("pubkey", private_key + "\n", public_key, error))
        return false;
    if (!is_key_text(public_key)) {
        error = "wg pubkey gave no key";
        return false;
    }
    return true;
}

bool make_key_pair(std::string &private_key, std::string &public_key, std::string &error)
{
    if (!run_wg("genkey", "", private_key, error))
        return false;
    if (!is_key_text(private_key)) {
        error = "wg genkey gave no key";
        return false;
    }
    return public_key_of(private_key, public_key, error);
}

} // namespace host
