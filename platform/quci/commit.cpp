// commit.cpp - lock, re-read, replay, write beside, rename over.
//
// The lock is uci's own: a flock on the package file, so `uci commit`, LuCI
// and scripts writing the same package wait for us and we for them. It is
// held across the rename and the directory fsync, so two of our commits
// never interleave and a crash leaves the old file or the new one. Just
// before the rename the path is checked once more: a writer that renames
// without the lock, or uci itself (it lets go of the lock before its own
// rename), may have put a new file there, and the commit then starts over
// on that file instead of writing over it.
#include "commit.h"

#include <variant>

#include "export.h"
#include "parser.h"

namespace quci {

namespace {

// The package as the locked file holds it now (empty when there is none);
// it keeps the file's bytes.
std::optional<Package> read_current(const PackageLock &lock, const std::string &name, std::string &problem)
{
    if (!lock.has_file())
        return Package(name);
    FileRead read = lock.read();
    if (read.status != FileRead::Status::ok) {
        problem = read.problem;
        return std::nullopt;
    }
    auto parsed = parse_package(std::move(read.content), name);
    if (auto *error = std::get_if<ParseError>(&parsed)) {
        problem = describe(*error);
        return std::nullopt;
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

Status commit_package(const std::string &file, PackageState &state, const WriteSettings &settings,
                      std::string &problem)
{
    const std::string target = resolve_links(file);
    const std::string &name = state.view.name();
    const Clock::time_point deadline = Clock::now() + settings.lock_wait;
    for (;;) {
        std::optional<PackageLock> lock = PackageLock::acquire(target, PackageLock::Access::read, deadline, problem);
        if (!lock)
            return Status::failed;
        std::optional<Package> read = read_current(*lock, name, problem);
        if (!read)
            return Status::broken;
        Package &current = *read;
        const bool exists = lock->has_file();
        const std::string_view bytes_read = current.file_bytes();

        const std::uint64_t digest_before = content_digest(current);
        const ChangeLog::Replay replay = state.log.replay(current);
        if (replay.conflict) {
            problem = replay.problem + "; nothing written";
            return Status::conflict;
        }
        bool changed = replay.changed;
        const std::string content = export_package(current, false);
        if (changed && (exists ? content == bytes_read || content_digest(current) == digest_before
                               : current.count() == 0)) {
            // Changes that cancel out (a section added and removed again)
            // leave the file as it is; confirmed against the file itself.
            auto unchanged = parse_package(bytes_read, name);
            changed = !same_content(std::get<Package>(unchanged), current);
            if (!changed)
                current = std::move(std::get<Package>(unchanged)); // with the names a load gives
        }
        if (!changed) {
            // Nothing applies: the file, its comments and its inode stay.
            adopt(state, std::move(current), exists);
            return Status::ok;
        }

        // Never write what would not read back as this very package.
        auto reread = parse_package(content, name);
        if (std::holds_alternative<ParseError>(reread) || !same_content(current, std::get<Package>(reread))) {
            problem = "the written form of " + target + " does not read back the same; nothing written";
            return Status::failed;
        }
        std::optional<TempFile> temp = TempFile::write(target, content, exists ? lock->mode() : 0600, problem);
        if (!temp)
            return Status::failed;
        if (settings.fault && settings.fault(ReplaceStep::before_rename)) {
            problem = "failure injected before the rename";
            return Status::failed;
        }
        if (!lock->still_current())
            continue; // replaced meanwhile: the changes go onto the new file
        bool renamed = false;
        const bool written = temp->rename_over(renamed, problem);
        if (renamed)
            adopt(state, std::move(std::get<Package>(reread)), true);
        return written ? Status::ok : Status::failed;
    }
}

} // namespace quci
