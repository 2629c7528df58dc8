// archives.cpp - zip and tar archives unpacked with the real unzip and tar,
// run without a shell, each bounded in time and output.
#include "import/archives.h"

#include <sys/stat.h>
#include <vector>

#include "common/child_process.h"
#include "import/config_file.h"

namespace wg::import {
namespace {

constexpr int tool_timeout_ms = 20000;
// Member names: 2048 names of at most a few hundred bytes each.
constexpr std::size_t max_listing_bytes = 1024 * 1024;

std::vector<std::string> list_command(ArchiveKind kind, const std::string &archive)
{
    switch (kind) {
    case ArchiveKind::zip:
        return {"unzip", "-Z1", archive};
    case ArchiveKind::gzip_tar:
        return {"tar", "-t", "-z", "-f", archive};
    case ArchiveKind::tar:
        break;
    }
    return {"tar", "-t", "-f", archive};
}

// "-P ''" answers unzip's password prompt with an empty password, so an
// encrypted member fails at once instead of waiting for a terminal.
std::vector<std::string> measure_command(ArchiveKind kind, const std::string &archive)
{
    switch (kind) {
    case ArchiveKind::zip:
        return {"unzip", "-p", "-P", "", archive};
    case ArchiveKind::gzip_tar:
        return {"tar", "-x", "-O", "-z", "-f", archive};
    case ArchiveKind::tar:
        break;
    }
    return {"tar", "-x", "-O", "-f", archive};
}

// unzip: -j flattens folders, -n never overwrites (two members of one name
// keep the first, and nothing asks). tar: -o makes the files ours, -k never
// overwrites. Neither tool is told to allow "../" or absolute paths.
std::vector<std::string> extract_command(ArchiveKind kind, const std::string &archive,
                                         const std::string &directory)
{
    switch (kind) {
    case ArchiveKind::zip:
        return {"unzip", "-q", "-j", "-n", "-P", "", "-d", directory, archive};
    case ArchiveKind::gzip_tar:
        return {"tar", "-x", "-o", "-k", "-z", "-f", archive, "-C", directory};
    case ArchiveKind::tar:
        break;
    }
    return {"tar", "-x", "-o", "-k", "-f", archive, "-C", directory};
}

// unzip answers 1 for warnings (a stripped "../") after a whole listing.
bool listed(ArchiveKind kind, const common::CommandResult &run)
{
    if (run.timed_out)
        return false;
    return run.status == 0 || (kind == ArchiveKind::zip && run.status == 1);
}

std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::vector<std::string> path_components(const std::string &path)
{
    std::vector<std::string> components;
    std::size_t start = 0;
    for (std::size_t at = 0; at <= path.size(); ++at) {
        if (at == path.size() || path[at] == '/' || path[at] == '\\') {
            if (at > start)
                components.push_back(path.substr(start, at - start));
            start = at + 1;
        }
    }
    return components;
}

bool leaves_directory(const std::string &member)
{
    if (member.front() == '/' || member.front() == '\\')
        return true;
    for (const std::string &component : path_components(member))
        if (component == "..")
            return true;
    return false;
}

// Where the tool puts such a member once it has made it safe: the last
// component when folders are flattened, else the first that is a name.
std::string landing_name(const std::string &member, ArchiveKind kind)
{
    std::vector<std::string> names;
    for (const std::string &component : path_components(member))
        if (component != "." && component != "..")
            names.push_back(component);
    if (names.empty())
        return {};
    return kind == ArchiveKind::zip ? names.back() : names.front();
}

std::set<std::string> leaving_names(const std::vector<std::string> &members, ArchiveKind kind)
{
    std::set<std::string> names;
    for (const std::string &member : members) {
        if (!leaves_directory(member))
            continue;
        names.insert(landing_name(member, kind));
        // unzip may read a backslash as a folder separator or keep it.
        if (kind == ArchiveKind::zip)
            names.insert(member.substr(member.find_last_of('/') + 1));
    }
    names.erase(std::string());
    return names;
}

// A missing archive unpacks to nothing; anything but a regular file is
// never handed to a tool, which would follow a link or block on a FIFO.
Verdict archive_file_refusal(const std::string &path, bool &present)
{
    struct stat info {};
    Verdict refusal = file_kind_refusal(path, info);
    present = !refusal || refusal->reason != "no such file";
    return present ? refusal : std::nullopt;
}

// The bytes the members really unpack to: a zip's stated sizes can lie,
// so the members are unpacked once into a bounded pipe and counted.
bool unpacks_within_bound(ArchiveKind kind, const std::string &archive)
{
    const common::CommandResult run =
        common::run_command(measure_command(kind, archive), "", tool_timeout_ms, max_archive_bytes + 1);
    return !run.timed_out && run.output.size() <= max_archive_bytes;
}

} // namespace

Unpacking unpack_archive(const std::string &archive, const std::string &directory,
                         ArchiveKind kind)
{
    Unpacking unpacking;
    bool present = false;
    unpacking.refusal = archive_file_refusal(archive, present);
    if (unpacking.refusal || !present)
        return unpacking;
    const common::CommandResult listing =
        common::run_command(list_command(kind, archive), "", tool_timeout_ms, max_listing_bytes);
    if (!listed(kind, listing))
        return unpacking;
    const std::vector<std::string> members = lines_of(listing.output);
    if (members.size() > static_cast<std::size_t>(max_archive_members) ||
        listing.output.size() >= max_listing_bytes) {
        unpacking.refusal = Refusal{"archive holds too many files"};
        return unpacking;
    }
    if (!unpacks_within_bound(kind, archive)) {
        unpacking.refusal = Refusal{"archive too large"};
        return unpacking;
    }
    unpacking.leaving = leaving_names(members, kind);
    common::run_command(extract_command(kind, archive, directory), "", tool_timeout_ms, 0);
    return unpacking;
}

} // namespace wg::import
