// password_kdf.cpp - PBKDF2-HMAC-SHA256 and the constant-time comparison
// from nettle, the crypto library GnuTLS (and so the HTTPS server) rests on.
#if WG_WEB_HOST
#include "password.h"

#include <cstdint>
#include <nettle/memops.h>
#include <nettle/pbkdf2.h>

namespace host {

bool derive_password_key(const std::string &password, const std::string &salt, int iterations,
                         std::string &key)
{
    if (iterations <= 0 || salt.empty())
        return false;
    key.assign(32, '\0');
    pbkdf2_hmac_sha256(password.size(), reinterpret_cast<const uint8_t *>(password.data()),
                       static_cast<unsigned>(iterations), salt.size(),
                       reinterpret_cast<const uint8_t *>(salt.data()), key.size(),
                       reinterpret_cast<uint8_t *>(key.data()));
    return true;
}

bool bytes_equal(const std::string &a, const std::string &b)
{
    return a.size() == b.size() && memeql_sec(a.data(), b.data(), a.size()) != 0;
}

} // namespace host
#endif
