// config_file.cpp - bounded reads of uploaded files that never follow a
// link and never open a device, a FIFO or a folder.
#include "import/config_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "frame/fs.h"

namespace wg::import {
namespace {

std::string size_text(std::size_t bytes)
{
    constexpr std::size_t mebibyte = 1024 * 1024;
    if (bytes >= mebibyte && bytes % mebibyte == 0)
        return std::to_string(bytes / mebibyte) + " MiB";
    return std::to_string(bytes) + " bytes";
}

// Reads at most max_bytes + 1 bytes, enough to tell that a file is too
// large without trusting the size it had a moment ago.
std::string read_bounded(int fd, std::size_t max_bytes, std::string &text)
{
    char chunk[8192];
    for (;;) {
        ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return "cannot be read";
        if (got == 0)
            break;
        text.append(chunk, static_cast<std::size_t>(got));
        if (text.size() > max_bytes)
            return "larger than " + size_text(max_bytes);
    }
    return text.empty() ? "empty file" : "";
}

} // namespace

std::string file_kind_refusal(const std::string &path, struct stat &info)
{
    if (::lstat(path.c_str(), &info) != 0)
        return errno == ENOENT ? "no such file" : "cannot be read";
    if (S_ISLNK(info.st_mode))
        return "a link";
    if (S_ISDIR(info.st_mode))
        return "a folder";
    if (!S_ISREG(info.st_mode))
        return "not a regular file";
    return {};
}

FileText read_config_file(const std::string &path, std::size_t max_bytes)
{
    FileText file;
    struct stat before {};
    file.rejected = file_kind_refusal(path, before);
    if (!file.read())
        return file;
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat opened {};
    if (!fd.valid()) {
        file.rejected = errno == ELOOP ? "a link" : "cannot be read";
    } else if (::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode) ||
               opened.st_ino != before.st_ino || opened.st_dev != before.st_dev) {
        // Replaced between the look and the open.
        file.rejected = "not a regular file";
    } else {
        file.rejected = read_bounded(fd.get(), max_bytes, file.text);
    }
    if (!file.read())
        file.text.clear();
    return file;
}

} // namespace wg::import
