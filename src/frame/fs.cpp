// fs.cpp - safe creation and removal at fixed paths.
#include "frame/fs.h"

#include <cerrno>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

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

bool path_exists(const std::string &path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

} // namespace wg
