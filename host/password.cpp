// password.cpp - the password record (format, hashing, checking) and its
// file under the root, read without following links and replaced whole.
#include "password.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "common/file_io.h"
#include "common/root_path.h"
#include "serve_files.h"
#include "session.h"

namespace host {
namespace {

// Makes, checks and stores the one-line password record. Storing hashes the password under a new
// salt and renames a finished file into place; checking reads the file again, takes salt and
// iteration count from the record, derives a key the same way and compares the two. The stamp
// taken from the file's metadata lets a caller notice that the record has since been replaced.
constexpr const char *record_scheme = "pbkdf2-sha256";
// A login costs a fraction of a second on a router's CPU; a stolen record
// costs a guesser as much for every try.
constexpr int new_record_iterations = 600000;
// A record whose count lies outside these two bounds matches nothing; the upper one also limits
// how long a single check can run.
constexpr int least_iterations = 1000;
constexpr int most_iterations = 10000000;
constexpr std::size_t salt_length = 16;
constexpr std::size_t record_file_limit = 4096;

// Upper-case digits give -1 too, so a record written with them is malformed.
int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

bool bytes_of_hex(const std::string &hex, std::string &bytes)
{
    if (hex.empty() || hex.size() % 2 != 0)
        return false;
    bytes.clear();
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        int high = hex_digit(hex[i]), low = hex_digit(hex[i + 1]);
        if (high < 0 || low < 0)
            return false;
        // "a3" gives 10 << 4 | 3, which is 163.
        bytes.push_back(static_cast<char>(high << 4 | low));
    }
    return true;
}

std::vector<std::string> split(const std::string &text, char separator)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = text.find(separator, start);
        // Without a further separator end is npos, and the huge length makes substr take the rest.
        // Empty fields are kept: "a$$b" gives three parts, so the field count stays exact.
        parts.push_back(text.substr(start, end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

PasswordStamp stamp_of(const struct stat &info)
{
    PasswordStamp stamp;
    stamp.device = info.st_dev;
    stamp.inode = info.st_ino;
    stamp.size = info.st_size;
    stamp.modified_ns = info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec;
    // The change time is kept beside the modification time because a program can set the latter
    // back, while the former still moves.
    stamp.changed_ns = info.st_ctim.tv_sec * 1000000000LL + info.st_ctim.tv_nsec;
    return stamp;
}

bool read_record_file(const std::string &path, std::string &record, PasswordStamp &stamp)
{
    std::string error;
    struct stat info {};
    // An empty file counts as unreadable, which check_password reports as not_set.
    if (!read_small_file(path, record_file_limit, record, error, &info) || record.empty())
        return false;
    stamp = stamp_of(info);
    return true;
}

} // namespace

std::string password_file_path() { return common::root_path("/etc/wg_client/passwd"); }

std::string make_password_record(const std::string &password)
{
    std::string salt = random_bytes(salt_length);
    std::string key;
    if (salt.empty() || !derive_password_key(password, salt, new_record_iterations, key))
        return "";
    return std::string(record_scheme) + "$" + std::to_string(new_record_iterations) + "$" +
           hex_of(salt) + "$" + hex_of(key) + "\n";
}

bool password_matches(const std::string &record, const std::string &password)
{
    std::string line = record.substr(0, record.find('\n'));
    std::vector<std::string> fields = split(line, '$');
    if (fields.size() != 4 || fields[0] != record_scheme)
        return false;
    char *end = nullptr;
    long iterations = std::strtol(fields[1].c_str(), &end, 10);
    // The whole field must be a number: "1000x" leaves end at the x. A number too large for long
    // comes back as LONG_MAX and fails the upper bound.
    if (fields[1].empty() || *end != '\0' || iterations < least_iterations ||
        iterations > most_iterations)
        return false;
    std::string salt, stored_key, key;
    if (!bytes_of_hex(fields[2], salt) || !bytes_of_hex(fields[3], stored_key))
        return false;
    if (!derive_password_key(password, salt, static_cast<int>(iterations), key))
        return false;
    return bytes_equal(key, stored_key);
}

PasswordStamp password_file_stamp()
{
    struct stat info {};
    // The default stamp has size -1, so a missing file differs from an empty one, whose size is 0.
    if (::lstat(password_file_path().c_str(), &info) != 0)
        return PasswordStamp{};
    return stamp_of(info);
}

PasswordCheck check_password(const std::string &password, PasswordStamp &stamp)
{
    std::string record;
    if (!read_record_file(password_file_path(), record, stamp))
        return PasswordCheck::not_set;
    return password_matches(record, password) ? PasswordCheck::matches : PasswordCheck::wrong;
}

bool store_password(const std::string &password, std::string &error)
{
    const std::string path = password_file_path();
    const std::string dir = path.substr(0, path.find_last_of('/'));
    // Kept open until the end, because the directory itself is synced after the rename.
    common::UniqueFd dir_fd = open_private_directory(dir, error);
    if (!dir_fd.valid())
        return false;
    // Hashed before the temporary file exists, so a failure here leaves nothing to remove.
    std::string record = make_password_record(password);
    if (record.empty()) {
        error = "cannot hash the password";
        return false;
    }
    // In the same directory as the target, since rename cannot cross file systems.
    std::string temp_path = dir + "/.passwd-XXXXXX";
    int temp_fd = ::mkstemp(temp_path.data());
    if (temp_fd < 0) {
        error = "cannot write in " + dir + ": " + std::strerror(errno);
        return false;
    }
    common::UniqueFd temp(temp_fd);
    // The data must reach the disk before the rename; otherwise a crash could leave the final name
    // on an incomplete record.
    bool written = fchmod(temp.get(), 0600) == 0 && common::write_all(temp.get(), record) &&
                   fsync(temp.get()) == 0;
    if (!written || ::rename(temp_path.c_str(), path.c_str()) != 0) {
        // The message is built before unlink, which may overwrite errno.
        error = "cannot write " + path + ": " + std::strerror(errno);
        ::unlink(temp_path.c_str());
        return false;
    }
    // Makes the new directory entry last through a crash; the password is already in place, so the
    // result is not checked.
    fsync(dir_fd.get());
    return true;
}

} // namespace host
