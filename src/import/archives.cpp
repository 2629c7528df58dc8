// archives.cpp - zip and tar archives unpacked with the real unzip and tar,
// run without a shell, each bounded in time and output, after their
// listing has been read and judged.
#include "import/archives.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

#include "common/child_process.h"
#include "common/file_io.h"
#include "frame/fs.h"
#include "import/entry_names.h"

namespace wg::import {
namespace {

constexpr int tool_timeout_ms = 20000;
constexpr const char *members_folder = "members";
constexpr std::size_t tar_block = 512;
// A tar of max_archive_bytes of files, with a header and padding for each
// of max_archive_members members and its end.
constexpr std::size_t max_tar_bytes =
    max_archive_bytes + max_archive_members * 2 * tar_block + 20 * tar_block;
// A zip stores its files at most as large as they are, plus a local and a
// central header for each.
constexpr std::size_t max_zip_bytes = max_archive_bytes + 2 * 1024 * 1024;

const Refusal too_large{"archive too large"};

// The archive's bytes, when it is a regular file within max_bytes.
Verdict read_archive(const WorkFolder &work, const std::string &name, std::size_t max_bytes,
                     std::string &bytes)
{
    common::UniqueFd file(::openat(work.fd(), name.c_str(),
                                   O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat info {};
    if (!file.valid() || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return Refusal{"not a regular file"};
    switch (common::read_bounded(file.get(), max_bytes, bytes)) {
    case common::ReadEnd::complete: return std::nullopt;
    case common::ReadEnd::too_large: return too_large;
    case common::ReadEnd::failed: break;
    }
    return Refusal{"cannot be read"};
}

bool write_file(const WorkFolder &work, const std::string &name, const std::string &bytes)
{
    common::UniqueFd file(::openat(work.fd(), name.c_str(),
                                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    return file.valid() && common::write_all(file.get(), bytes);
}

// The tar's bytes: a gzip-compressed one is uncompressed (the tool is
// killed as soon as it passes the bound) and kept beside it, so that tar
// later reads exactly the bytes whose listing was judged.
Verdict read_tar(const WorkFolder &work, ArchiveKind kind, std::string &tar)
{
    if (kind == ArchiveKind::tar)
        return read_archive(work, private_archive_name(kind), max_tar_bytes, tar);
    const common::CommandResult gunzip = common::run_command(
        {"gzip", "-d", "-c", work.path_of(private_archive_name(kind))}, "", tool_timeout_ms,
        max_tar_bytes, common::ChildErrors::discarded, common::OutputBound::kill_child);
    if (gunzip.overflowed)
        return too_large;
    // 2 is gzip's warning for trailing zeros after the stream.
    if (gunzip.timed_out || (gunzip.status != 0 && gunzip.status != 2))
        return unreadable(kind);
    tar = gunzip.output;
    if (!write_file(work, private_archive_name(ArchiveKind::tar), tar))
        return Refusal{"cannot be unpacked"};
    return std::nullopt;
}

// The bytes the members really unpack to: a zip's stated sizes can lie, so
// the members are unpacked once into a bounded pipe, and unzip is killed
// the moment they pass the bound.
Verdict zip_size_refusal(const WorkFolder &work)
{
    // "-P ''": an encrypted member the listing missed fails at once
    // instead of waiting for a password.
    const common::CommandResult run = common::run_command(
        {"unzip", "-p", "-P", "", work.path_of(private_archive_name(ArchiveKind::zip))}, "",
        tool_timeout_ms, max_archive_bytes, common::ChildErrors::discarded,
        common::OutputBound::kill_child);
    if (run.overflowed)
        return too_large;
    if (run.timed_out || run.status != 0)
        return unreadable(ArchiveKind::zip);
    return std::nullopt;
}

// unzip: -n never overwrites and never asks (two members of one path keep
// the first, which the count after unpacking catches); it restores no
// owner and no set-uid bits unless told to. tar: -o makes the files ours,
// --no-same-permissions keeps GNU tar from restoring set-uid bits (the
// listing refuses them for BusyBox tar, which restores them anyway).
std::vector<std::string> extract_command(const WorkFolder &work, ArchiveKind kind)
{
    const std::string members = work.path_of(members_folder);
    if (kind == ArchiveKind::zip)
        return {"unzip", "-q", "-n", "-P", "", "-d", members,
                work.path_of(private_archive_name(ArchiveKind::zip))};
    return {"tar", "-x", "-o", "--no-same-permissions", "-f",
            work.path_of(private_archive_name(ArchiveKind::tar)), "-C", members};
}

// What a folder holds below it: regular files, and anything that is
// neither a file nor a folder.
struct Census {
    std::size_t files = 0;
    std::size_t others = 0;
};

void count_entries(int folder, Census &census)
{
    for (const std::string &name : folder_entries(folder)) {
        struct stat info {};
        if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            ++census.others;
        } else if (S_ISREG(info.st_mode)) {
            ++census.files;
        } else if (S_ISDIR(info.st_mode)) {
            const common::UniqueFd inner = open_folder_at(folder, name);
            if (inner.valid())
                count_entries(inner.get(), census);
            else
                ++census.others;
        } else {
            ++census.others;
        }
    }
}

// The members as unpacked must be the files the listing promised, and
// nothing else.
Verdict unpacked_refusal(const WorkFolder &work, const ArchiveListing &listing)
{
    const common::UniqueFd members = open_folder_at(work.fd(), members_folder);
    if (!members.valid())
        return Refusal{"cannot be unpacked"};
    Census census;
    count_entries(members.get(), census);
    if (census.others > 0)
        return Refusal{"the archive holds a link"};
    if (census.files != file_count(listing))
        return Refusal{"two members unpack to one name"};
    return std::nullopt;
}

// The readable name, numbered while a file of that name is in the folder.
std::string free_name(int folder, const std::string &raw)
{
    const std::string readable = readable_name(raw);
    std::string name = readable;
    struct stat info {};
    for (int number = 2; ::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0; ++number)
        name = numbered_name(readable, number);
    return name;
}

struct Mover {
    int upload;
    bool flatten;
    std::vector<std::pair<std::string, Refusal>> unmoved;

    void move(int folder, const std::string &name)
    {
        const std::string target = free_name(upload, name);
        if (!move_entry(folder, name, upload, target))
            unmoved.emplace_back(target, Refusal{errno == ENAMETOOLONG ? "the name is too long"
                                                                       : "cannot be unpacked"});
    }

    void walk(int folder)
    {
        for (const std::string &name : folder_entries(folder)) {
            struct stat info {};
            if (flatten && ::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISDIR(info.st_mode)) {
                const common::UniqueFd inner = open_folder_at(folder, name);
                if (inner.valid())
                    walk(inner.get());
                continue;
            }
            move(folder, name);
        }
    }
};

} // namespace

std::string private_archive_name(ArchiveKind kind)
{
    switch (kind) {
    case ArchiveKind::zip: return "archive.zip";
    case ArchiveKind::gzip_tar: return "archive.tar.gz";
    case ArchiveKind::tar: break;
    }
    return "archive.tar";
}

Verdict unpack_archive(const WorkFolder &work, ArchiveKind kind)
{
    std::string bytes;
    const Verdict unread = kind == ArchiveKind::zip
                               ? read_archive(work, private_archive_name(kind), max_zip_bytes, bytes)
                               : read_tar(work, kind, bytes);
    if (unread)
        return unread;
    const ArchiveListing listing =
        kind == ArchiveKind::zip ? read_zip_listing(bytes) : read_tar_listing(bytes);
    bytes = std::string();
    if (Verdict refusal = listing_refusal(listing, kind))
        return refusal;
    // An archive of nothing unpacks to nothing.
    if (listing.members.empty())
        return std::nullopt;
    if (kind == ArchiveKind::zip)
        if (Verdict refusal = zip_size_refusal(work))
            return refusal;
    if (::mkdirat(work.fd(), members_folder, 0700) != 0)
        return Refusal{"cannot be unpacked"};
    const common::CommandResult extracted =
        common::run_command(extract_command(work, kind), "", tool_timeout_ms, 0);
    if (extracted.timed_out || extracted.status != 0)
        return unreadable(kind);
    return unpacked_refusal(work, listing);
}

std::vector<std::pair<std::string, Refusal>> move_unpacked(const WorkFolder &work, ArchiveKind kind,
                                                           int upload)
{
    Mover mover{upload, kind == ArchiveKind::zip, {}};
    const common::UniqueFd members = open_folder_at(work.fd(), members_folder);
    if (members.valid())
        mover.walk(members.get());
    return std::move(mover.unmoved);
}

} // namespace wg::import
