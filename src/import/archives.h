// archives.h - unpacking an uploaded zip or tar archive into the upload
// directory, bounded and without letting a member land anywhere else.
#pragma once

#include <cstddef>
#include <set>
#include <string>

#include "frame/refusal.h"

namespace wg::import {

enum class ArchiveKind { zip, gzip_tar, tar };

// Far beyond a provider's zip of one file per server (a few hundred files
// of a few hundred bytes), far below what the router's /tmp, which is its
// memory, can take.
inline constexpr int max_archive_members = 2048;
inline constexpr std::size_t max_archive_bytes = 4 * 1024 * 1024;

struct Unpacking {
    // Why the archive was not unpacked at all and counts as unpassed
    // itself; none otherwise (an archive the tool cannot read is simply
    // unpacked to nothing).
    Verdict refusal;
    // Names in the upload directory that come from a member whose path
    // leaves the directory ("../x.conf", "/etc/x.conf"): the tools keep
    // such members inside, but they are never read.
    std::set<std::string> leaving;
};

// Lists the archive, refuses it when it holds more than max_archive_members
// members or unpacks to more than max_archive_bytes, and otherwise unpacks
// it into directory with the tools' protections against leaving paths
// on, no terminal input and no overwriting. Folders are flattened for zip
// archives; a tar archive's folders stay folders. The archive stays where
// it is.
Unpacking unpack_archive(const std::string &archive, const std::string &directory,
                         ArchiveKind kind);

} // namespace wg::import
