// archive_listing.cpp - the rules an archive's listing must pass before it
// is unpacked.
#include "import/archive_listing.h"

namespace wg::import {

// Judges an archive from its listing alone, before a tool writes anything. listing_refusal takes
// readability and member count first, then walks the members and returns at the first fault, so
// their order decides which reason is reported. file_count gives the number that unpacked_refusal
// later compares with the files on disk. path_leaves_folder compares whole path components:
// "a/../b" is refused even though it would end up inside, while "a..b" passes.
bool path_leaves_folder(std::string_view path)
{
    if (!path.empty() && (path.front() == '/' || path.front() == '\\'))
        return true;
    std::size_t start = 0;
    // Runs one step past the last character so that the final component is compared too: in "a/.."
    // the ".." is only seen at index 4.
    for (std::size_t at = 0; at <= path.size(); ++at) {
        if (at == path.size() || path[at] == '/' || path[at] == '\\') {
            if (path.substr(start, at - start) == "..")
                return true;
            start = at + 1;
        }
    }
    return false;
}

Refusal unreadable(ArchiveKind kind)
{
    return Refusal{kind == ArchiveKind::zip ? "not a readable zip" : "not a readable tar"};
}

std::size_t file_count(const ArchiveListing &listing)
{
    std::size_t files = 0;
    for (const ArchiveMember &member : listing.members)
        files += member.kind == MemberKind::file;
    return files;
}

Verdict listing_refusal(const ArchiveListing &listing, ArchiveKind kind)
{
    if (!listing.readable)
        return unreadable(kind);
    if (listing.members.size() > max_archive_members)
        return Refusal{"archive holds too many files"};
    std::uint64_t bytes = 0;
    for (const ArchiveMember &member : listing.members) {
        if (member.encrypted)
            return Refusal{"encrypted archive"};
        if (member.kind == MemberKind::link)
            return Refusal{"the archive holds a link"};
        if (member.kind == MemberKind::special)
            return Refusal{"the archive holds a device, FIFO or other special file"};
        if (member.special_mode)
            return Refusal{"the archive holds a file with set-uid or set-gid permissions"};
        if (member.leaves)
            return Refusal{"a member's path leaves the folder"};
        bytes += member.size;
    }
    // A total of exactly 4194304 bytes still passes. For a zip, zip_size_refusal measures the real
    // output afterwards.
    if (bytes > max_archive_bytes)
        return Refusal{"archive too large"};
    return std::nullopt;
}

} // namespace wg::import
