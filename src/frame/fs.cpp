// fs.cpp - safe creation and removal at fixed paths.
#include "frame/fs.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "common/file_io.h"

namespace wg {
namespace {

// Creates, opens, lists, reads and removes entries without following a link in the last part of a
// path. Folders are opened with the flags below and then judged by their descriptor, so the folder
// checked is the one walked. Removal is a recursion: remove_tree opens the parent, remove_entry_at
// handles one name, and empty_folder calls it back for each entry of an inner folder. Failures
// come back as an invalid descriptor, false, nullopt or an empty list.
constexpr int folder_flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Accepts a failed open (-1) and answers false, so callers pass the result of open unchecked.
bool is_own_folder(int fd)
{
    struct stat info {};
    return fd >= 0 && ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == ::geteuid();
}

} // namespace

common::UniqueFd create_fresh_file(const std::string &path)
{
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        // A directory standing there is not ours to remove.
        return common::UniqueFd();
    }
    // O_EXCL makes the open fail if something reappears at the path after the unlink, so an
    // existing file or link is never written through.
    return common::UniqueFd(
        ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
}

common::UniqueFd open_own_folder(const std::string &path)
{
    common::UniqueFd folder(::open(path.c_str(), folder_flags));
    if (!is_own_folder(folder.get()))
        return common::UniqueFd();
    return folder;
}

common::UniqueFd open_folder_at(int folder, const std::string &name)
{
    common::UniqueFd inner(::openat(folder, name.c_str(), folder_flags));
    if (!is_own_folder(inner.get()))
        return common::UniqueFd();
    return inner;
}

std::vector<std::string> folder_entries(int folder)
{
    std::vector<std::string> names;
    // The listing gets a descriptor of its own: closedir closes it.
    const int listed = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (listed < 0)
        return names;
    // Once fdopendir succeeds, the stream owns the descriptor and closedir closes both.
    std::unique_ptr<DIR, int (*)(DIR *)> listing(::fdopendir(listed), ::closedir);
    // A failed fdopendir leaves the descriptor with us, and the null pointer runs no deleter, so
    // it is closed by hand.
    if (!listing) {
        ::close(listed);
        return names;
    }
    ::rewinddir(listing.get());
    // The duplicate shares its read position with folder; without the rewind, a second listing of
    // the same folder would start at the end.
    while (const dirent *entry = ::readdir(listing.get())) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool remove_entry_at(int folder, const std::string &name)
{
    struct stat info {};
    // A name that is already gone counts as removed; any other failure does not.
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (S_ISDIR(info.st_mode)) {
        // Opened without following: a folder swapped for a link since the
        // look is not entered, and the link itself goes below.
        common::UniqueFd inner(::openat(folder, name.c_str(), folder_flags));
        if (inner.valid()) {
            // The answer can be ignored: removing the folder below fails while entries remain in
            // it.
            empty_folder(inner.get());
            inner.reset();
            return ::unlinkat(folder, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT;
        }
    }
    // Files and links end here. So does a folder that could not be opened, and for that one the
    // plain unlink fails and the answer is false.
    return ::unlinkat(folder, name.c_str(), 0) == 0 || errno == ENOENT;
}

bool empty_folder(int folder)
{
    bool emptied = true;
    // The names are collected before the first removal, and the removal stands left of && so that
    // one failure does not stop the rest.
    for (const std::string &name : folder_entries(folder))
        emptied = remove_entry_at(folder, name) && emptied;
    return emptied;
}

bool remove_tree(const std::string &path)
{
    // "/tmp/wg_upload" splits into "/tmp" and "wg_upload", "/x" into "/" and "x", and a bare "x"
    // is looked up in ".".
    const std::size_t slash = path.find_last_of('/');
    const std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // A path ending in a slash leaves an empty name and is refused, as are names that mean the
    // folder itself or its parent.
    if (name.empty() || name == "." || name == "..")
        return false;
    // The parent is a fixed folder of the system (/tmp under the root).
    common::UniqueFd parent_folder(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // With no parent there is nothing left to remove, which counts as success.
    if (!parent_folder.valid())
        return errno == ENOENT;
    return remove_entry_at(parent_folder.get(), name);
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
    // O_NONBLOCK lets the open of a FIFO return at once; the S_ISREG test on the descriptor then
    // turns it away.
    common::UniqueFd file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (!file.valid() || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    std::string text;
    // Text read before a failure or the size limit is dropped, so a caller never gets part of a
    // file.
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
