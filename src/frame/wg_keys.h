// wg_keys.h - WireGuard keys made with the `wg` tool, with the private key
// kept out of every command line.
#pragma once

#include <optional>
#include <string>

namespace wg {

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

} // namespace wg
