// fs.cpp - safe creation and removal at fixed paths.
#include "frame/fs.h"

#include <cerrno>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/file_io.h"

namespace wg {
namespace {

int remove_entry(const char *path, const struct stat *, int, struct FTW *)
{
    return ::remove(path) == 0 || errno == ENOENT ? 0 : -1;
}

} // namespace

common::UniqueFd create_fresh_file(const std::string &path)
{
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        // A directory standing there is not ours to remove.
        return common::UniqueFd();
    }
    return common::UniqueFd(
        ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
}

bool remove_tree(const std::string &path)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(info.st_mode))
        return ::unlink(path.c_str()) == 0;
    nftw(path.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
    return ::lstat(path.c_str(), &info) != 0 && errno == ENOENT;
}

bool is_own_directory(const std::string &path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid();
}

bool make_private_directory(const std::string &path)
{
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    return is_own_directory(path);
}

std::optional<std::string> read_regular_file(const std::string &path, std::size_t max_bytes)
{
    common::UniqueFd file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (!file.valid() || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    std::string text;
    if (common::read_bounded(file.get(), max_bytes, text) != common::ReadEnd::complete)
        return std::nullopt;
    return text;
}

bool path_exists(const std::string &path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

} // namespace wg
