// wg_keys.cpp - key generation through the `wg` tool.
#include "frame/wg_keys.h"

#include <sys/random.h>

#include "common/child_process.h"
#include "common/root_path.h"
#include "frame/fs.h"

namespace wg {
namespace {

constexpr int key_tool_timeout_ms = 10000;
constexpr std::size_t key_length = 44;
// What is read of the tool's answer: the key record's 64-byte texts hold no more.
constexpr std::size_t key_output_bytes = 63;

std::string first_line(std::string text)
{
    const std::size_t end = text.find_first_of("\r\n");
    if (end != std::string::npos)
        text.erase(end);
    return text;
}

// A key as WireGuard writes it: 44 base64 characters, the last one "=".
bool is_wireguard_key(std::string_view text)
{
    if (text.size() != key_length || text.back() != '=')
        return false;
    for (char c : text.substr(0, key_length - 1)) {
        const bool base64 = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                            (c >= '0' && c <= '9') || c == '+' || c == '/';
        if (!base64)
            return false;
    }
    return true;
}

std::string base64_encode(const unsigned char *data, std::size_t length)
{
    static constexpr char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((length + 2) / 3 * 4);
    for (std::size_t at = 0; at < length; at += 3) {
        const unsigned value = (unsigned(data[at]) << 16) |
                               (at + 1 < length ? unsigned(data[at + 1]) << 8 : 0u) |
                               (at + 2 < length ? unsigned(data[at + 2]) : 0u);
        out.push_back(alphabet[(value >> 18) & 63]);
        out.push_back(alphabet[(value >> 12) & 63]);
        out.push_back(at + 1 < length ? alphabet[(value >> 6) & 63] : '=');
        out.push_back(at + 2 < length ? alphabet[value & 63] : '=');
    }
    return out;
}

} // namespace

std::string generate_preshared_key()
{
    const common::CommandResult made =
        common::run_command({"wg", "genpsk"}, {}, key_tool_timeout_ms, key_output_bytes);
    const std::string key = first_line(made.output);
    if (is_wireguard_key(key))
        return key;
    // A preshared key is 32 random bytes; without the tool the system's
    // random source gives the same thing.
    unsigned char random_bytes[32];
    std::size_t filled = 0;
    while (filled < sizeof random_bytes) {
        ssize_t got = getrandom(random_bytes + filled, sizeof random_bytes - filled, 0);
        if (got <= 0)
            return {};
        filled += static_cast<std::size_t>(got);
    }
    return base64_encode(random_bytes, sizeof random_bytes);
}

bool key_tool_present() { return path_exists(common::root_path("/usr/bin/wg")); }

std::optional<KeyPair> make_key_pair()
{
    if (!key_tool_present())
        return std::nullopt;
    KeyPair pair;
    const common::CommandResult private_key =
        common::run_command({"wg", "genkey"}, {}, key_tool_timeout_ms, key_output_bytes);
    pair.private_key = first_line(private_key.output);
    if (private_key.status != 0 || pair.private_key.empty())
        return std::nullopt;
    // The private key reaches `wg pubkey` on its standard input: a command
    // line would show it to every user through the process list.
    const common::CommandResult public_key = common::run_command(
        {"wg", "pubkey"}, pair.private_key + "\n", key_tool_timeout_ms, key_output_bytes);
    pair.public_key = first_line(public_key.output);
    if (public_key.status != 0 || pair.public_key.empty())
        return std::nullopt;
    return pair;
}

} // namespace wg
