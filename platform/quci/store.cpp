// store.cpp - the handle's reads and changes on its lazily loaded packages.
#include "store.h"

#include <variant>

#include "commit.h"
#include "common/root_path.h"
#include "names.h"
#include "parser.h"

namespace quci {

std::string config_directory()
{
    return common::root_path("/etc/config");
}

std::string package_file(std::string_view package)
{
    return config_directory() + "/" + std::string(package);
}

bool is_valid_value(std::string_view value)
{
    return value.find_first_of("\r\n") == std::string_view::npos;
}

void Store::tell(const std::string &message) const
{
    if (reporter_)
        reporter_(message);
}

namespace {

// A package as its file holds it now: missing, loaded, or broken and why.
std::unique_ptr<PackageState> load_package(std::string_view package)
{
    auto state = std::make_unique<PackageState>(std::string(package));
    FileRead read = read_file(package_file(package));
    if (read.status == FileRead::Status::missing)
        return state;
    if (read.status == FileRead::Status::failed) {
        state->load = PackageState::Load::broken;
        state->problem = read.problem;
        return state;
    }
    auto parsed = parse_package(read.content, std::string(package));
    if (auto *error = std::get_if<ParseError>(&parsed)) {
        state->load = PackageState::Load::broken;
        state->problem = describe(*error);
        return state;
    }
    state->load = PackageState::Load::loaded;
    state->view = std::move(std::get<Package>(parsed));
    return state;
}

} // namespace

PackageState *Store::state_of(std::string_view package, Status &status)
{
    status = Status::ok;
    auto known = packages_.find(package);
    if (known == packages_.end()) {
        known = packages_.emplace(std::string(package), load_package(package)).first;
        if (known->second->load == PackageState::Load::broken)
            tell("package " + std::string(package) + ": " + known->second->problem);
    }
    PackageState &state = *known->second;
    if (state.load == PackageState::Load::broken) {
        problem_ = state.problem;
        status = Status::broken;
        return nullptr;
    }
    return &state;
}

Section *Store::section_in(const PackageState &state, const Path &path) const
{
    switch (path.form) {
    case Path::Section::named:
        return state.view.find(path.section);
    case Path::Section::indexed:
        return state.view.at(path.section, path.index);
    case Path::Section::none:
    case Path::Section::type:
        break;
    }
    return nullptr;
}

// --- reads ---------------------------------------------------------------------

Status Store::find_section(const Path &path, const Section *&section)
{
    if (path.form != Path::Section::named && path.form != Path::Section::indexed)
        return Status::invalid;
    Status status;
    PackageState *state = state_of(path.package, status);
    if (!state)
        return status;
    section = section_in(*state, path);
    return section ? Status::ok : Status::not_found;
}

Status Store::get(const Path &path, std::string &value)
{
    const Section *section = nullptr;
    const Status status = find_section(path, section);
    if (status != Status::ok)
        return status;
    if (!path.names_option()) {
        value = section->type;
        return Status::ok;
    }
    const Option *option = section->options.find(path.option);
    if (!option)
        return Status::not_found;
    value = option->joined();
    return Status::ok;
}

Status Store::count(const Path &type_path, std::size_t &count)
{
    count = 0;
    if (type_path.form != Path::Section::type)
        return Status::invalid;
    Status status;
    PackageState *state = state_of(type_path.package, status);
    if (!state)
        return status;
    count = state->view.count(type_path.section);
    return Status::ok;
}

const Package *Store::package(std::string_view name, Status &status)
{
    if (!is_valid_package_name(name)) {
        status = Status::invalid;
        return nullptr;
    }
    PackageState *state = state_of(name, status);
    if (!state)
        return nullptr;
    if (state->load == PackageState::Load::missing && state->view.count() == 0) {
        status = Status::not_found;
        return nullptr;
    }
    return &state->view;
}

// --- changes -------------------------------------------------------------------

PackageState *Store::writable_state(const Path &path, Status &status)
{
    if (path.form != Path::Section::named && path.form != Path::Section::indexed) {
        status = Status::invalid;
        return nullptr;
    }
    return state_of(path.package, status);
}

Status Store::record(PackageState &state, Change change, Section *target)
{
    apply_change(state.view, change, state.log.ref(change.ref), target);
    state.log.record(std::move(change));
    return Status::ok;
}

Status Store::existing_section(const Path &path, Target &target)
{
    Status status;
    target.state = writable_state(path, status);
    if (!target.state)
        return status;
    target.section = section_in(*target.state, path);
    return target.section ? Status::ok : Status::not_found;
}

Status Store::record_on(Target &target, Change::Kind kind, std::string_view option, std::string_view value)
{
    const std::size_t ref = target.state->log.ref_of(*target.section);
    return record(*target.state, {kind, ref, std::string(option), std::string(value)}, target.section);
}

Status Store::remove_option(Target &target, std::string_view option)
{
    if (!target.section->options.find(option))
        return Status::ok;
    return record_on(target, Change::Kind::delete_option, option, {});
}

Status Store::set(const Path &path, std::string_view value)
{
    if (!path.names_option())
        return add_section(path, value);
    if (!is_valid_value(value))
        return Status::invalid;
    Target target;
    if (const Status status = existing_section(path, target); status != Status::ok)
        return status;
    if (value.empty())
        return remove_option(target, path.option);
    return record_on(target, Change::Kind::set_option, path.option, value);
}

Status Store::add_section(const Path &path, std::string_view type)
{
    if (path.names_option() || !is_valid_name(type))
        return Status::invalid;
    Target target;
    const Status status = existing_section(path, target);
    if (status == Status::ok) {
        if (target.section->type != type)
            return Status::conflict;
        // Kept as it is; recorded so the commit makes it again if another
        // writer removed it meanwhile, as asked.
        return record_on(target, Change::Kind::add_section, {}, {});
    }
    if (status != Status::not_found || path.form != Path::Section::named)
        return status;
    const std::size_t ref =
        target.state->log.ref_of_new(path.section, std::string(type), SectionRef::Origin::named);
    return record(*target.state, {Change::Kind::add_section, ref, {}, {}}, nullptr);
}

Status Store::add_anonymous(std::string_view package, std::string_view type, std::string &name)
{
    if (!is_valid_package_name(package) || !is_valid_name(type))
        return Status::invalid;
    Status status;
    PackageState *state = state_of(package, status);
    if (!state)
        return status;
    const std::size_t ref =
        state->log.ref_of_new({}, std::string(type), SectionRef::Origin::added_anonymous);
    Change change{Change::Kind::add_section, ref, {}, {}};
    Section *made = nullptr;
    apply_change(state->view, change, state->log.ref(ref), made);
    state->log.name_added(ref, *made);
    state->log.record(std::move(change));
    name = made->name;
    return Status::ok;
}

Status Store::add_list_item(const Path &path, std::string_view value)
{
    if (!path.names_option() || !is_valid_value(value))
        return Status::invalid;
    Target target;
    if (const Status status = existing_section(path, target); status != Status::ok)
        return status;
    return record_on(target, Change::Kind::add_list_item, path.option, value);
}

Status Store::remove(const Path &path)
{
    Target target;
    const Status status = existing_section(path, target);
    if (status != Status::ok)
        return status == Status::not_found ? Status::ok : status;
    if (path.names_option())
        return remove_option(target, path.option);
    const std::size_t ref = target.state->log.ref_of(*target.section);
    target.state->log.forget(*target.section);
    return record(*target.state, {Change::Kind::delete_section, ref, {}, {}}, target.section);
}

Status Store::commit(std::string_view package)
{
    if (!is_valid_package_name(package))
        return Status::invalid;
    auto known = packages_.find(package);
    if (known == packages_.end())
        return Status::ok; // never loaded, so never changed
    PackageState &state = *known->second;
    if (state.load == PackageState::Load::broken) {
        problem_ = state.problem;
        return Status::broken;
    }
    if (state.log.empty())
        return Status::ok;
    std::string problem;
    const Status status = commit_package(package_file(package), state, fault_hook_, problem);
    if (status == Status::ok)
        return status;
    tell("commit of package " + std::string(package) + ": " + problem);
    problem_ = std::move(problem);
    return status;
}

} // namespace quci
