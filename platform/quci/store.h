// store.h - one store handle: the packages it has loaded, each with the
// handle's view (the file as loaded plus the handle's own changes) and the
// change log that a commit replays onto the file.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "changes.h"
#include "file_io.h"
#include "model.h"
#include "path.h"

namespace quci {

enum class Status {
    ok,
    invalid,   // a bad path, name or value
    not_found, // no such package, section or option
    broken,    // the package file cannot be read or parsed
    conflict,  // the name is taken by another section or option (of another type)
    failed,    // the package could not be written
};

struct PackageState {
    enum class Load { missing, loaded, broken };
    explicit PackageState(std::string name) : view(std::move(name)) {}

    Load load = Load::missing;
    std::string problem; // why it is broken
    Package view;
    ChangeLog log;
};

// How writes go: how long to wait for another writer's lock, and where a
// test makes them fail.
struct WriteSettings {
    Clock::duration lock_wait = std::chrono::seconds(5);
    FaultHook fault;
};

// ROOT/etc/config, where packages are unless a handle is told otherwise.
std::string default_config_directory();

// A value a file can hold: anything but a NUL byte.
bool is_valid_value(std::string_view value);

class Store {
public:
    // Told why a package could not be loaded or committed.
    using Reporter = std::function<void(const std::string &)>;

    explicit Store(Reporter reporter = {}, std::string directory = default_config_directory())
        : reporter_(std::move(reporter)), directory_(std::move(directory))
    {
    }

    const std::string &directory() const { return directory_; }
    std::string package_file(std::string_view package) const;

    // Value of an option (a list's items joined by blanks), or a section's type.
    Status get(const PathView &path, std::string &value);
    // The section a named or indexed path names.
    Status find_section(const PathView &path, const Section *&section);
    // Sections of the type of a "pkg.@type" path.
    Status count(const PathView &type_path, std::size_t &count);
    // A whole package as the handle sees it; null when it cannot be read
    // (or has no file and no section).
    const Package *package(std::string_view name, Status &status);
    // How the package's file stood when the handle loaded it (loading it
    // now if it has not): a bad name counts as broken.
    PackageState::Load load_state(std::string_view name);

    // Option path: sets the option of an existing section (an empty value
    // removes it, as the file format cannot hold an empty option). Section
    // path: add_section.
    Status set(const PathView &path, std::string_view value);
    // Makes the named section, or keeps one of the same type.
    Status add_section(const PathView &path, std::string_view type);
    Status add_anonymous(std::string_view package, std::string_view type, std::string &name);
    // Gives an existing section another type, keeping its options.
    Status set_type(const PathView &path, std::string_view type);
    // Renames the section or the option a path names; a name taken by
    // another section or option is a conflict.
    Status rename(const PathView &path, std::string_view new_name);
    // Moves a section to a position among all sections.
    Status move(const PathView &path, std::size_t position);
    Status add_list_item(const PathView &path, std::string_view value);
    // Removes every item of a list equal to the value.
    Status remove_list_items(const PathView &path, std::string_view value);
    // Removes the item at a position of a list (none there: nothing to do).
    Status remove_list_item(const PathView &path, std::size_t position);
    // A missing option or section is no error.
    Status remove(const PathView &path);
    // Replaces the whole package with `content` (a missing one is made),
    // or merges `content` in: its named sections into those of the same
    // name (their options set, their lists replaced), the others added.
    enum class Import { replace, merge };
    Status import(std::string_view package, const Package &content, Import how);

    Status commit(std::string_view package);
    // The packages the handle holds changes for, sorted.
    std::vector<std::string> packages_with_changes() const;
    // Appends UCI text to the package's file under its lock (see quci.h).
    Status append(std::string_view package, std::string_view text);

    // Why the last call that said broken, conflict or failed did so.
    const std::string &problem() const { return problem_; }
    // Makes writes fail at chosen steps, or wait less for a lock (tests).
    WriteSettings &write_settings() { return settings_; }

private:
    // A package and a section of it that a change concerns.
    struct Target {
        PackageState *state = nullptr;
        Section *section = nullptr;
    };

    // The package, loaded on first use whatever its state.
    PackageState &loaded(std::string_view package);
    // The same, or null (and why) when it cannot be read.
    PackageState *state_of(std::string_view package, Status &status);
    PackageState *writable_state(const PathView &path, Status &status);
    Section *section_in(const PackageState &state, const PathView &path) const;
    // Finds the section of a named or indexed path; state is set whenever
    // the package could be loaded, even when the section is not there.
    Status existing_section(const PathView &path, Target &target);
    // Applies a change to the handle's view and records it.
    Status record(PackageState &state, Change change, Section *target);
    Status record_on(Target &target, Change change);
    Status remove_option(Target &target, std::string_view option);
    Status rename_section(Target &target, std::string_view new_name);
    Status rename_option(Target &target, std::string_view option, std::string_view new_name);
    // A new section in the view and the log (a named one's name is free).
    Status record_new_named(PackageState &state, std::string_view name, std::string_view type);
    Section &record_new_anonymous(PackageState &state, std::string_view type);
    // Adds a section like `section`, or merges it into one of its name.
    Status add_copy(PackageState &state, const Section &section);
    Status failure(Status status, const std::string &what, std::string problem);
    void tell(const std::string &message) const;

    std::unordered_map<std::string, std::unique_ptr<PackageState>, TransparentHash, std::equal_to<>>
        packages_;
    // The package looked up last (its name the map's own key): reads come
    // in runs on one package.
    std::string_view last_name_;
    PackageState *last_state_ = nullptr;
    Reporter reporter_;
    std::string directory_;
    std::string problem_;
    WriteSettings settings_;
};

} // namespace quci
