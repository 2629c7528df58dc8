// archive_listing.h - what an uploaded archive holds, read from the
// archive's own table of members before any tool unpacks it: the zip's
// central directory, the tar's headers. The readers are strict: whatever
// they cannot read exactly as the unpacking tools would (an ambiguous end
// record, an unknown member type, a header field out of form, data after
// the end of a tar) makes the archive unreadable, so a member a tool would
// make can never hide from the listing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "frame/refusal.h"

namespace wg::import {

enum class ArchiveKind { zip, gzip_tar, tar };

// Far beyond a provider's zip of one file per server (a few hundred files
// of a few hundred bytes), far below what the router's /tmp, which is its
// memory, can take.
inline constexpr std::size_t max_archive_members = 2048;
inline constexpr std::size_t max_archive_bytes = 4 * 1024 * 1024;
// A member name longer than this is no file name of an upload.
inline constexpr std::size_t max_member_name = 1024;

enum class MemberKind { file, folder, link, special };

struct ArchiveMember {
    std::string name;              // the path as the archive stores it
    MemberKind kind = MemberKind::file;
    bool special_mode = false;     // set-uid or set-gid
    bool encrypted = false;        // zip: the member's data is encrypted
    bool leaves = false;           // an absolute path, or one with ".."
    std::uint64_t size = 0;        // tar: the bytes of a regular file
};

struct ArchiveListing {
    bool readable = false;
    std::vector<ArchiveMember> members;
};

ArchiveListing read_zip_listing(std::string_view archive);
ArchiveListing read_tar_listing(std::string_view archive);

// True for a path that starts at the root or climbs out with "..", with
// "/" or "\" as separators (unzip takes either).
bool path_leaves_folder(std::string_view path);

// Why the archive is not unpacked at all, judged from its listing: not
// readable, too many members, an encrypted member, a member that is no
// regular file or folder, set-uid or set-gid modes, a path leaving the
// folder, more bytes than max_archive_bytes (tar). None when every member
// may be made.
Verdict listing_refusal(const ArchiveListing &listing, ArchiveKind kind);

// "not a readable zip" or "not a readable tar".
Refusal unreadable(ArchiveKind kind);

// How many members are regular files.
std::size_t file_count(const ArchiveListing &listing);

} // namespace wg::import
