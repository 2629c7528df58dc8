// password.h - the web login's password: a salted PBKDF2-HMAC-SHA256 hash
// kept in a 0600 file under the root, set by `rpc-host passwd`.
#pragma once

#include <cstdint>
#include <string>

namespace host {

// Which password file a login was checked against: `rpc-host passwd`
// renames a new file into place, and any other change of the file moves
// its times, so sessions can end as soon as the password changes.
struct PasswordStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = -1;  // -1: there is no password file
    std::int64_t modified_ns = 0;
    std::int64_t changed_ns = 0;
    bool operator==(const PasswordStamp &) const = default;
};

// The password file as it is now.
PasswordStamp password_file_stamp();

// ROOT/etc/wg_client/passwd.
std::string password_file_path();

// One line "pbkdf2-sha256$ITERATIONS$SALT$HASH" (salt and hash in hex) for
// a new random salt; empty when no randomness or no KDF is available.
std::string make_password_record(const std::string &password);

// True when password matches the record; the hashes are compared in
// constant time. A malformed record matches nothing.
bool password_matches(const std::string &record, const std::string &password);

enum class PasswordCheck { matches, wrong, not_set };
// Reads the password file anew on every check, so `rpc-host passwd` takes
// effect for a running server without a restart; stamp is the file read.
PasswordCheck check_password(const std::string &password, PasswordStamp &stamp);

// Writes the record for password to the password file: the directory is
// made 0700, the file is written under a fresh temporary name with mode
// 0600 and renamed over the old one. False with a reason in error.
bool store_password(const std::string &password, std::string &error);

// The key derivation, kept apart because it is the one piece that needs
// the crypto library: 32 bytes of PBKDF2-HMAC-SHA256.
bool derive_password_key(const std::string &password, const std::string &salt, int iterations,
                         std::string &key);
bool bytes_equal(const std::string &a, const std::string &b);

} // namespace host
