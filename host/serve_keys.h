// serve_keys.h - WireGuard key pairs made on the router for the page, by
// the real `wg` tool. A private key only ever travels through a pipe: never
// in an argument list, a URL or a log.
#pragma once

#include <string>

namespace host {

// 44 characters: 43 of base64 and a closing "=", the form of a key.
bool is_key_text(const std::string &text);

// `wg genkey`, then `wg pubkey` with that key on its standard input.
bool make_key_pair(std::string &private_key, std::string &public_key, std::string &error);
// `wg pubkey` of private_key; false also when wg refuses the key.
bool public_key_of(const std::string &private_key, std::string &public_key, std::string &error);

} // namespace host
