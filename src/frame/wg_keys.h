// wg_keys.h - WireGuard keys made with the `wg` tool, with the private key
// kept out of every command line.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace wg {

// A key as WireGuard writes it: 44 base64 characters, the last one "=".
bool is_wireguard_key(std::string_view text);

// "wg genpsk"; when the tool gives no key, 32 bytes of the system's random
// source in the same base64 form. Empty only when both fail.
std::string generate_preshared_key();

struct KeyPair {
    std::string private_key;
    std::string public_key;
};

// ROOT/usr/bin/wg is there: keys are made only where the tool is installed.
bool key_tool_present();

// "wg genkey" and "wg pubkey" (the private key on its standard input), once
// ROOT/usr/bin/wg is there; nullopt when it is not or the tool fails.
std::optional<KeyPair> make_key_pair();

std::string base64_encode(const unsigned char *data, std::size_t length);

} // namespace wg
