// commit.cpp - lock, re-read, replay, write beside, rename over.
//
// The lock is a separate file (".NAME.lock" beside the package): the
// package file itself is replaced by rename, so a lock on it would be a
// lock on the old inode. The lock is held across the rename and the
// directory fsync, so two commits never interleave and a crash leaves the
// old file or the new one.
#include "commit.h"

#include <variant>

#include "export.h"
#include "parser.h"

namespace quci {

namespace {

// The package as the file holds it now (empty when there is no file).
std::variant<Package, Status> read_current(const std::string &target, const std::string &name,
                                           std::string &content, bool &exists, std::string &problem)
{
    FileRead read = read_file(target);
    exists = read.status == FileRead::Status::ok;
    if (read.status == FileRead::Status::missing)
        return Package(name);
    if (read.status == FileRead::Status::failed) {
        problem = read.problem;
        return Status::broken;
    }
    content = std::move(read.content);
    auto parsed = parse_package(content, name);
    if (auto *error = std::get_if<ParseError>(&parsed)) {
        problem = describe(*error);
        return Status::broken;
    }
    return std::move(std::get<Package>(parsed));
}

void adopt(PackageState &state, Package current, bool exists)
{
    state.view = std::move(current);
    state.load = exists ? PackageState::Load::loaded : PackageState::Load::missing;
    state.log.clear();
}

} // namespace

Status commit_package(const std::string &file, PackageState &state, const FaultHook &fault,
                      std::string &problem)
{
    const std::string target = resolve_links(file);
    const std::string lock_path = directory_of(target) + "/." + base_name_of(target) + ".lock";
    std::optional<FileLock> lock = FileLock::acquire(lock_path, problem);
    if (!lock)
        return Status::failed;

    std::string old_content;
    bool exists = false;
    auto current_or_error = read_current(target, state.view.name(), old_content, exists, problem);
    if (auto *error = std::get_if<Status>(&current_or_error))
        return *error;
    Package current = std::move(std::get<Package>(current_or_error));

    const std::uint64_t digest_before = content_digest(current);
    bool changed = state.log.replay(current);
    if (changed && exists && content_digest(current) == digest_before) {
        // Changes that cancel out (a section added and removed again) leave
        // the file as it is; confirmed against the file itself.
        auto unchanged = parse_package(old_content, state.view.name());
        changed = !same_content(std::get<Package>(unchanged), current);
    }
    std::string content = export_package(current, false);
    if (!changed || (exists && content == old_content) || (!exists && current.count() == 0)) {
        // Nothing applies: the file, its comments and its inode stay.
        current.assign_anonymous_names();
        adopt(state, std::move(current), exists);
        return Status::ok;
    }

    // Never write what would not read back as this very package.
    auto reread = parse_package(content, state.view.name());
    if (std::holds_alternative<ParseError>(reread) || !same_content(current, std::get<Package>(reread))) {
        problem = "the written form of " + target + " does not read back the same; nothing written";
        return Status::failed;
    }

    const mode_t mode = file_mode(target).value_or(0600);
    bool renamed = false;
    const bool written = replace_file(target, content, mode, fault, renamed, problem);
    if (renamed)
        adopt(state, std::move(std::get<Package>(reread)), true);
    return written ? Status::ok : Status::failed;
}

} // namespace quci
