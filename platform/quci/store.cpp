// store.cpp - the handle's reads and changes on its lazily loaded packages.
#include "store.h"

#include <algorithm>
#include <variant>

#include "append.h"
#include "commit.h"
#include "common/root_path.h"
#include "names.h"
#include "parser.h"

namespace quci {

std::string default_config_directory()
{
    return common::root_path("/etc/config");
}

bool is_valid_value(std::string_view value)
{
    // The search runs over the view's full length, so a NUL in the middle is caught too. An empty
    // value passes; set and append each deal with it on their own.
    return value.find('\0') == std::string_view::npos;
}

// Joins the two parts and checks nothing, so the package name has to be valid before it gets here.
std::string Store::package_file(std::string_view package) const
{
    return directory_ + "/" + std::string(package);
}

void Store::tell(const std::string &message) const
{
    // Calling an empty std::function throws, and a store may be made without a reporter, so it is
    // tested first.
    if (reporter_)
        reporter_(message);
}

Status Store::failure(Status status, const std::string &what, std::string problem)
{
    // The message is built before the next line moves the text away; swapped, the reporter would
    // be told an empty reason.
    tell(what + ": " + problem);
    problem_ = std::move(problem);
    return status;
}

namespace {

// A package as its file holds it now: missing, loaded, or broken and why.
std::unique_ptr<PackageState> load_package(const std::string &file, std::string_view package)
{
    // The state starts as missing with an empty view. A file that does not exist returns just
    // that, so changes can build a new package from nothing.
    auto state = std::make_unique<PackageState>(std::string(package));
    FileRead read = read_file(file);
    if (read.status == FileRead::Status::missing)
        return state;
    // A failed read is kept apart from a missing file: it makes the package broken, so no change
    // is taken on a view that does not show what the file holds.
    if (read.status == FileRead::Status::failed) {
        state->load = PackageState::Load::broken;
        state->problem = read.problem;
        return state;
    }
    auto parsed = parse_package(std::move(read.content), std::string(package));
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

// Each package is read once, on first use, and its state is then kept in the map, broken ones
// included. The reporter therefore hears of a broken package at that first load, not on later
// calls.
PackageState &Store::loaded(std::string_view package)
{
    // The null test matters before the first load: last_name_ is empty then, and an empty package
    // name would otherwise match it and dereference null.
    if (last_state_ && package == last_name_)
        return *last_state_;
    auto known = packages_.find(package);
    if (known == packages_.end()) {
        known = packages_.emplace(std::string(package), load_package(package_file(package), package)).first;
        if (known->second->load == PackageState::Load::broken)
            tell("package " + std::string(package) + ": " + known->second->problem);
    }
    // The view must point at the map's key, not at the argument, whose text may be gone by the
    // next call. Keys and the states behind unique_ptr stay in place when the map rehashes, so
    // both remembered values hold.
    last_name_ = known->first;
    last_state_ = known->second.get();
    return *last_state_;
}

// Only a broken package is refused. A missing one comes back with status ok and its view, so
// callers that care about the difference test the load themselves. The stored reason is copied to
// problem_ on each refusal, even though the reporter was told just once.
PackageState *Store::state_of(std::string_view package, Status &status)
{
    status = Status::ok;
    PackageState &state = loaded(package);
    if (state.load == PackageState::Load::broken) {
        problem_ = state.problem;
        status = Status::broken;
        return nullptr;
    }
    return &state;
}

PackageState::Load Store::load_state(std::string_view name)
{
    return is_valid_package_name(name) ? loaded(name).load : PackageState::Load::broken;
}

// Looks in the handle's view, so sections added or renamed but not yet committed are found as
// well. Forms that do not pick out one section give null.
Section *Store::section_in(const PackageState &state, const PathView &path) const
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

Status Store::find_section(const PathView &path, const Section *&section)
{
    // The form is tested before the package is touched, so a path of the wrong form neither loads
    // a file nor reports a broken one.
    if (path.form != Path::Section::named && path.form != Path::Section::indexed)
        return Status::invalid;
    Status status;
    PackageState *state = state_of(path.package, status);
    if (!state)
        return status;
    section = section_in(*state, path);
    return section ? Status::ok : Status::not_found;
}

// The caller's value is written only on success; any other status leaves it as it was.
Status Store::get(const PathView &path, std::string &value)
{
    const Section *section = nullptr;
    const Status status = find_section(path, section);
    if (status != Status::ok)
        return status;
    if (!path.names_option()) {
        value.assign(section->type());
        return Status::ok;
    }
    const std::optional<Option> option = section->options().find(path.option);
    if (!option)
        return Status::not_found;
    // append_joined adds to the end of the string, so whatever the caller left in it has to go
    // first.
    value.clear();
    option->append_joined(value);
    return Status::ok;
}

Status Store::count(const PathView &type_path, std::size_t &count)
{
    // Zeroed before the checks, so the caller reads 0 after a failure instead of an old count.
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
    // The load state tells how the file stood, not what the view holds now. After add_anonymous on
    // a package with no file, the state can still be missing while the view has one section, and
    // the view is returned. A loaded file without sections is returned too.
    if (state->load == PackageState::Load::missing && state->view.count() == 0) {
        status = Status::not_found;
        return nullptr;
    }
    return &state->view;
}

// --- changes -------------------------------------------------------------------

PackageState *Store::writable_state(const PathView &path, Status &status)
{
    if (path.form != Path::Section::named && path.form != Path::Section::indexed) {
        status = Status::invalid;
        return nullptr;
    }
    return state_of(path.package, status);
}

// The change goes to the view first and is logged only if the view took it, so a conflict leaves
// nothing for a commit to replay. change.ref must already be known to the log. The target is
// passed by value, so a section made here is not handed back to the caller.
Status Store::record(PackageState &state, Change change, Section *target)
{
    if (apply_change(state.view, change, state.log.ref(change.ref), target) == Applied::conflict)
        return Status::conflict;
    state.log.record(std::move(change));
    return Status::ok;
}

Status Store::existing_section(const PathView &path, Target &target)
{
    Status status;
    target.state = writable_state(path, status);
    if (!target.state)
        return status;
    target.section = section_in(*target.state, path);
    return target.section ? Status::ok : Status::not_found;
}

// Fills in the section's ref, which is why callers write 0 in that place of the change.
Status Store::record_on(Target &target, Change change)
{
    change.ref = target.state->log.ref_of(*target.section);
    return record(*target.state, std::move(change), target.section);
}

Status Store::remove_option(Target &target, std::string_view option)
{
    // An option that is not there is already removed: the call succeeds and nothing is logged.
    if (!target.section->options().find(option))
        return Status::ok;
    return record_on(target, {Change::Kind::delete_option, 0, std::string(option), {}});
}

Status Store::set(const PathView &path, std::string_view value)
{
    if (!path.names_option())
        return add_section(path, value);
    if (!is_valid_value(value))
        return Status::invalid;
    Target target;
    if (const Status status = existing_section(path, target); status != Status::ok)
        return status;
    // Tested after the section is looked up, so an empty value for a section that does not exist
    // gives not_found, not ok.
    if (value.empty())
        return remove_option(target, path.option);
    return record_on(target, {Change::Kind::set_option, 0, std::string(path.option), std::string(value)});
}

Status Store::add_section(const PathView &path, std::string_view type)
{
    if (path.names_option() || !is_creatable_type(type))
        return Status::invalid;
    Target target;
    const Status status = existing_section(path, target);
    if (status == Status::ok) {
        if (target.section->type() != type)
            return Status::conflict;
        // Kept as it is; recorded so the commit makes it again if another
        // writer removed it meanwhile, as asked.
        return record_on(target, {Change::Kind::add_section});
    }
    // Creation goes on only for a named path whose section is absent; an index offers no name to
    // create. On not_found, existing_section has already set target.state, which the next call
    // relies on.
    if (status != Status::not_found || path.form != Path::Section::named)
        return status;
    return record_new_named(*target.state, path.section, type);
}

Status Store::record_new_named(PackageState &state, std::string_view name, std::string_view type)
{
    // The ref is made before the change, because record looks it up in the log to apply the
    // change.
    const std::size_t ref = state.log.ref_of_new(std::string(name), std::string(type), SectionRef::Origin::named);
    return record(state, {Change::Kind::add_section, ref}, nullptr);
}

// Does the work of record itself, because it needs the section that apply_change hands back
// through made. The name is known only once the view has made the section, so it is given to the
// log afterwards, before the change is recorded.
Section &Store::record_new_anonymous(PackageState &state, std::string_view type)
{
    const std::size_t ref = state.log.ref_of_new({}, std::string(type), SectionRef::Origin::added_anonymous);
    Change change{Change::Kind::add_section, ref};
    Section *made = nullptr;
    apply_change(state.view, change, state.log.ref(ref), made);
    state.log.name_added(ref, *made);
    state.log.record(std::move(change));
    return *made;
}

Status Store::add_anonymous(std::string_view package, std::string_view type, std::string &name)
{
    if (!is_valid_package_name(package) || !is_creatable_type(type))
        return Status::invalid;
    Status status;
    PackageState *state = state_of(package, status);
    if (!state)
        return status;
    name = record_new_anonymous(*state, type).name();
    return Status::ok;
}

Status Store::set_type(const PathView &path, std::string_view type)
{
    if (path.names_option() || !is_creatable_type(type))
        return Status::invalid;
    Target target;
    if (const Status status = existing_section(path, target); status != Status::ok)
        return status;
    // The same type logs nothing here, unlike add_section, which records a change even when the
    // section already fits.
    if (target.section->type() == type)
        return Status::ok;
    return record_on(target, {Change::Kind::set_type, 0, {}, std::string(type)});
}

Status Store::rename(const PathView &path, std::string_view new_name)
{
    if (!is_valid_name(new_name))
        return Status::invalid;
    Target target;
    if (const Status status = existing_section(path, target); status != Status::ok)
        return status;
    return path.names_option() ? rename_option(target, path.option, new_name) : rename_section(target, new_name);
}

Status Store::rename_section(Target &target, std::string_view new_name)
{
    Section &section = *target.section;
    // An anonymous section given the name it already shows is not skipped: the rename is still
    // recorded for it.
    if (section.name() == new_name && !section.anonymous())
        return Status::ok;
    // An anonymous section holding the new name does not block the rename; a named one other than
    // the section itself does.
    if (const Section *holder = target.state->view.find(new_name); holder && holder != &section && !holder->anonymous())
        return Status::conflict;
    // Copied before the change is applied, since the rename replaces the section's name and the
    // log needs the old one afterwards.
    const std::string old_name(section.name());
    const Status status = record_on(target, {Change::Kind::rename_section, 0, {}, std::string(new_name)});
    if (status == Status::ok)
        target.state->log.renamed(old_name, std::string(new_name));
    return status;
}

Status Store::rename_option(Target &target, std::string_view option, std::string_view new_name)
{
    // Tested before the two names are compared, so renaming an absent option to itself is
    // not_found, not ok.
    if (!target.section->options().find(option))
        return Status::not_found;
    if (option == new_name)
        return Status::ok;
    if (target.section->options().find(new_name))
        return Status::conflict;
    return record_on(target, {Change::Kind::rename_option, 0, std::string(option), std::string(new_name)});
}

Status Store::move(const PathView &path, std::size_t position)
{
    if (path.names_option())
        return Status::invalid;
    Target target;
    if (const Status status = existing_section(path, target); status != Status::ok)
        return status;
    return record_on(target, {Change::Kind::move_section, 0, {}, {}, position});
}

Status Store::add_list_item(const PathView &path, std::string_view value)
{
    if (!path.names_option() || !is_valid_value(value))
        return Status::invalid;
    Target target;
    if (const Status status = existing_section(path, target); status != Status::ok)
        return status;
    // The option need not exist yet, and an empty value is passed on as an item, not taken as a
    // removal as in set.
    return record_on(target, {Change::Kind::add_list_item, 0, std::string(path.option), std::string(value)});
}

Status Store::remove_list_items(const PathView &path, std::string_view value)
{
    if (!path.names_option())
        return Status::invalid;
    Target target;
    if (const Status status = existing_section(path, target); status != Status::ok)
        return status;
    // Only what the view holds is removed: an item another writer adds
    // meanwhile is theirs.
    bool held = false;
    // An option that is not a list leaves held false, so a single value equal to the text stays
    // and the call returns ok.
    if (const std::optional<Option> option = target.section->options().find(path.option); option && option->is_list)
        option->for_each_value([&](std::string_view item) { held = held || item == value; });
    if (!held)
        return Status::ok;
    return record_on(target, {Change::Kind::remove_list_items, 0, std::string(path.option), std::string(value)});
}

Status Store::remove_list_item(const PathView &path, std::size_t position)
{
    if (!path.names_option())
        return Status::invalid;
    Target target;
    if (const Status status = existing_section(path, target); status != Status::ok)
        return status;
    const std::optional<Option> option = target.section->options().find(path.option);
    if (!option)
        return Status::not_found;
    if (!option->is_list)
        return Status::invalid;
    std::string item;
    std::size_t at = 0;
    // The walk does not stop at the match, so at ends as the number of items. With items a, b, c,
    // position 1 picks b and at ends at 3; position 3 picks none, and 3 >= 3 returns ok with no
    // change.
    option->for_each_value([&](std::string_view value) {
        if (at++ == position)
            item = value;
    });
    if (position >= at)
        return Status::ok;
    // The change carries the item's text as well as its position, so it says which item was meant
    // and not just where it stood.
    return record_on(target, {Change::Kind::remove_list_item, 0, std::string(path.option), std::move(item), position});
}

Status Store::remove(const PathView &path)
{
    Target target;
    const Status status = existing_section(path, target);
    // Only not_found turns into ok, which covers a package without a file too; a broken package or
    // an invalid path is still returned as such.
    if (status != Status::ok)
        return status == Status::not_found ? Status::ok : status;
    if (path.names_option())
        return remove_option(target, path.option);
    // The ref is taken while the log still ties it to the section, then the section is forgotten,
    // then deleted. Both log calls need the section, so they must come before record removes it
    // from the view.
    const std::size_t ref = target.state->log.ref_of(*target.section);
    target.state->log.forget(*target.section);
    return record(*target.state, {Change::Kind::delete_section, ref}, target.section);
}

Status Store::add_copy(PackageState &state, const Section &section)
{
    Target target{&state, nullptr};
    // Anonymous sections have no lasting name to match by, so each is added as new: merging the
    // same content twice adds them twice.
    if (section.anonymous()) {
        target.section = &record_new_anonymous(state, section.type());
    } else if (Section *existing = state.view.find(section.name()); existing && !existing->anonymous()) {
        if (existing->type() != section.type())
            return Status::conflict;
        target.section = existing;
    } else {
        if (const Status status = record_new_named(state, section.name(), section.type()); status != Status::ok)
            return status;
        // record does not hand back the section it makes, so it is looked up by the name just
        // added.
        target.section = state.view.find(section.name());
    }
    Status status = Status::ok;
    section.options().for_each([&](const Option &option) {
        // The old list goes before the new items are added, so lists are replaced, not joined: x,
        // y merged with a, b ends as a, b. Options that the content does not mention are left
        // alone. The walk cannot be cut short, so status is tested at each step to skip the rest
        // after a failure.
        if (status == Status::ok && option.is_list)
            status = remove_option(target, option.name);
        option.for_each_value([&](std::string_view value) {
            const Change::Kind kind = option.is_list ? Change::Kind::add_list_item : Change::Kind::set_option;
            if (status == Status::ok)
                status = record_on(target, {kind, 0, std::string(option.name), std::string(value)});
        });
    });
    return status;
}

Status Store::import(std::string_view package, const Package &content, Import how)
{
    if (!is_valid_package_name(package))
        return Status::invalid;
    Status status;
    PackageState *state = state_of(package, status);
    if (!state)
        return status;
    // The clear is logged ahead of the sections added below, so a replay empties the package
    // before filling it. It concerns no section, hence the empty ref and the null target.
    if (how == Import::replace) {
        const Change clear{Change::Kind::clear_package};
        Section *none = nullptr;
        apply_change(state->view, clear, {}, none);
        state->log.forget_all();
        state->log.record(clear);
    }
    content.for_each([&](const Section &section) {
        // After the first failure the remaining sections are skipped; those added before it stay
        // in the view and the log.
        if (status == Status::ok)
            status = add_copy(*state, section);
    });
    return status;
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
    // With nothing logged the file is not written at all.
    if (state.log.empty())
        return Status::ok;
    std::string problem;
    const Status status = commit_package(package_file(package), state, settings_, problem);
    if (status == Status::ok)
        return status;
    return failure(status, "commit of package " + std::string(package), std::move(problem));
}

std::vector<std::string> Store::packages_with_changes() const
{
    std::vector<std::string> names;
    for (const auto &[name, state] : packages_)
        if (!state->log.empty())
            names.push_back(name);
    // The map has no order of its own, so sorting makes the result the same from call to call.
    std::sort(names.begin(), names.end());
    return names;
}

Status Store::append(std::string_view package, std::string_view text)
{
    if (!is_valid_package_name(package) || !is_valid_value(text))
        return Status::invalid;
    if (text.empty())
        return Status::ok;
    std::string problem;
    std::optional<Package> appended;
    const Status status = append_to_package(package_file(package), package, text, settings_, appended, problem);
    if (status != Status::ok)
        return failure(status, "append to package " + std::string(package), std::move(problem));
    // A handle with changes keeps its view; its commit replays them onto
    // the file as it is now. Any other takes the file as appended.
    auto known = packages_.find(package);
    // A package not seen before gets a bare state instead of going through loaded, which would
    // read the file again although its parsed content is at hand.
    if (known == packages_.end())
        known = packages_.emplace(std::string(package), std::make_unique<PackageState>(std::string(package))).first;
    PackageState &state = *known->second;
    // With an empty log the view can be replaced outright. This also brings back a package that
    // was broken: it becomes loaded and its old reason is cleared. The state object itself stays,
    // so last_state_ remains valid.
    if (state.log.empty()) {
        state.view = std::move(*appended);
        state.load = PackageState::Load::loaded;
        state.problem.clear();
    }
    return Status::ok;
}

} // namespace quci
