// store.h - one store handle: the packages it has loaded, each with the
// handle's view (the file as loaded plus the handle's own changes) and the
// change log that a commit replays onto the file.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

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
    conflict,  // a section of that name exists with another type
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

// ROOT/etc/config, and the file of a package in it.
std::string config_directory();
std::string package_file(std::string_view package);

// A value must fit on one line of a file or a batch text.
bool is_valid_value(std::string_view value);

class Store {
public:
    // Told why a package could not be loaded or committed.
    using Reporter = std::function<void(const std::string &)>;

    explicit Store(Reporter reporter = {}) : reporter_(std::move(reporter)) {}

    // Value of an option (a list's items joined by blanks), or a section's type.
    Status get(const Path &path, std::string &value);
    // The section a named or indexed path names.
    Status find_section(const Path &path, const Section *&section);
    // Sections of the type of a "pkg.@type" path.
    Status count(const Path &type_path, std::size_t &count);
    // A whole package as the handle sees it; null when it cannot be read.
    const Package *package(std::string_view name, Status &status);

    // Option path: sets the option of an existing section (an empty value
    // removes it, as the file format cannot hold an empty option). Section
    // path: add_section.
    Status set(const Path &path, std::string_view value);
    // Makes the named section, or keeps one of the same type.
    Status add_section(const Path &path, std::string_view type);
    Status add_anonymous(std::string_view package, std::string_view type, std::string &name);
    Status add_list_item(const Path &path, std::string_view value);
    // A missing option or section is no error.
    Status remove(const Path &path);

    Status commit(std::string_view package);

    // Why the last call that said broken or failed did so.
    const std::string &problem() const { return problem_; }
    // Makes commits fail at chosen steps (tests).
    void set_fault_hook(FaultHook hook) { fault_hook_ = std::move(hook); }

private:
    // A package and a section of it that a change concerns.
    struct Target {
        PackageState *state = nullptr;
        Section *section = nullptr;
    };

    PackageState *state_of(std::string_view package, Status &status);
    PackageState *writable_state(const Path &path, Status &status);
    Section *section_in(const PackageState &state, const Path &path) const;
    // Finds the section of a named or indexed path; state is set whenever
    // the package could be loaded, even when the section is not there.
    Status existing_section(const Path &path, Target &target);
    // Applies a change to the handle's view and records it.
    Status record(PackageState &state, Change change, Section *target);
    Status record_on(Target &target, Change::Kind kind, std::string_view option, std::string_view value);
    Status remove_option(Target &target, std::string_view option);
    void tell(const std::string &message) const;

    std::unordered_map<std::string, std::unique_ptr<PackageState>, TransparentHash, std::equal_to<>>
        packages_;
    Reporter reporter_;
    std::string problem_;
    FaultHook fault_hook_;
};

} // namespace quci
