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

// Reads an uploaded file in two looks: file_kind_refusal examines the entry without opening it,
// then read_config_file opens it and goes on only if the descriptor is that same regular file. The
// path overloads open the containing folder and join the same route. Each step reports failure as
// a refusal in the result, and parsed_text carries it into a ParsedConfig, so a caller checks one
// place whether reading or parsing failed.
std::string size_text(std::size_t bytes)
{
    constexpr std::size_t mebibyte = 1024 * 1024;
    // Only whole mebibytes are shortened, so the stated bound is exact: 1048576 gives "1 MiB",
    // 1572864 stays "1572864 bytes".
    if (bytes >= mebibyte && bytes % mebibyte == 0)
        return std::to_string(bytes / mebibyte) + " MiB";
    return std::to_string(bytes) + " bytes";
}

// The bytes of fd, at most max_bytes of them.
Verdict read_bounded(int fd, std::size_t max_bytes, std::string &text)
{
    switch (common::read_bounded(fd, max_bytes, text)) {
    case common::ReadEnd::failed: return Refusal{"cannot be read"};
    case common::ReadEnd::too_large: return Refusal{"larger than " + size_text(max_bytes)};
    case common::ReadEnd::complete: break;
    }
    if (text.empty())
        return Refusal{"empty file"};
    return std::nullopt;
}

// The folder part of a path and its last name.
std::pair<std::string, std::string> split_path(const std::string &path)
{
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return {".", path};
    // "/a.conf" gives "/" and "a.conf"; without the special case the folder would be an empty
    // string, which cannot be opened.
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

} // namespace

// On success info keeps the entry's device and inode, which read_config_file compares with the
// opened file.
Verdict file_kind_refusal(int folder, const std::string &name, struct stat &info)
{
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return Refusal{errno == ENOENT ? "no such file" : "cannot be read"};
    if (S_ISLNK(info.st_mode))
        return Refusal{"a link"};
    if (S_ISDIR(info.st_mode))
        return Refusal{"a folder"};
    if (!S_ISREG(info.st_mode))
        return Refusal{"not a regular file"};
    return std::nullopt;
}

FileText read_config_file(int folder, const std::string &name, std::size_t max_bytes)
{
    FileText file;
    struct stat before {};
    file.refusal = file_kind_refusal(folder, name, before);
    if (!file.read())
        return file;
    // The entry may have changed since the look. O_NOFOLLOW makes a link fail with ELOOP, and
    // O_NONBLOCK keeps the open from waiting for a writer if a FIFO now stands there.
    common::UniqueFd fd(::openat(folder, name.c_str(),
                                 O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat opened {};
    if (!fd.valid()) {
        file.refusal = Refusal{errno == ELOOP ? "a link" : "cannot be read"};
    } else if (::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode) ||
               opened.st_ino != before.st_ino || opened.st_dev != before.st_dev) {
        // Replaced between the look and the open.
        file.refusal = Refusal{"not a regular file"};
    } else {
        file.refusal = read_bounded(fd.get(), max_bytes, file.text);
    }
    // A refused result carries no text, even when the read stopped partway.
    if (!file.read())
        file.text.clear();
    return file;
}

FileText read_config_file(const std::string &path, std::size_t max_bytes)
{
    const auto [folder_path, name] = split_path(path);
    common::UniqueFd folder(::open(folder_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid()) {
        FileText file;
        file.refusal = Refusal{errno == ENOENT ? "no such file" : "cannot be read"};
        return file;
    }
    return read_config_file(folder.get(), name, max_bytes);
}

namespace {

// An unread file yields no seen keys and empty values, with the read's reason as its refusal.
ParsedConfig parsed_text(FileText file)
{
    if (!file.read()) {
        ParsedConfig unread;
        unread.refusal = std::move(file.refusal);
        return unread;
    }
    return parse_config(file.text);
}

} // namespace

ParsedConfig parse_config_file(int folder, const std::string &name)
{
    return parsed_text(read_config_file(folder, name));
}

ParsedConfig parse_config_file(const std::string &path)
{
    return parsed_text(read_config_file(path));
}

} // namespace wg::import
