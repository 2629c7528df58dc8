// config_file.cpp - bounded reads of uploaded files that never follow a
// link and never open a device, a FIFO or a folder.
#include "import/config_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/file_io.h"
#include "common/unique_fd.h"

namespace wg::import {
namespace {

std::string size_text(std::size_t bytes)
{
    constexpr std::size_t mebibyte = 1024 * 1024;
    if (bytes >= mebibyte && bytes % mebibyte == 0)
        return std::to_string(bytes / mebibyte) + " MiB";
    return std::to_string(bytes) + " bytes";
}

// The bytes of fd, at most max_bytes of them; the reason they are not
// taken otherwise.
std::string read_bounded(int fd, std::size_t max_bytes, std::string &text)
{
    switch (common::read_bounded(fd, max_bytes, text)) {
    case common::ReadEnd::failed: return "cannot be read";
    case common::ReadEnd::too_large: return "larger than " + size_text(max_bytes);
    case common::ReadEnd::complete: break;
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
    common::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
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
