// password_kdf.cpp - PBKDF2-HMAC-SHA256 and the constant-time comparison
// from libcrypto, the only parts of the login that need it.
#if WG_WEB_HOST
#include "password.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

namespace host {

bool derive_password_key(const std::string &password, const std::string &salt, int iterations,
                         std::string &key)
{
    key.assign(32, '\0');
    return PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                             reinterpret_cast<const unsigned char *>(salt.data()),
                             static_cast<int>(salt.size()), iterations, EVP_sha256(),
                             static_cast<int>(key.size()),
                             reinterpret_cast<unsigned char *>(key.data())) == 1;
}

bool bytes_equal(const std::string &a, const std::string &b)
{
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace host
#endif
