// commands.cpp - show, get, set, delete, add_list, add, export, commit.
#include "commands.h"

#include <algorithm>
#include <dirent.h>
#include <optional>
#include <sys/stat.h>
#include <unordered_map>

#include "quci/export.h"
#include "quci/names.h"
#include "quci/path.h"

namespace quci::cli {

namespace {

Outcome failure(std::string message)
{
    return {1, {}, std::move(message)};
}

Outcome failure_of(const Store &store, Status status)
{
    switch (status) {
    case Status::invalid:
        return failure("Invalid argument");
    case Status::not_found:
        return failure("Entry not found");
    case Status::conflict:
        return failure("Entry of another type exists");
    case Status::broken:
    case Status::failed:
        return failure(store.problem());
    case Status::ok:
        break;
    }
    return {};
}

// Package names present in ROOT/etc/config, sorted; dot files (lock and
// temp files) and other oddities are no packages.
std::vector<std::string> installed_packages()
{
    std::vector<std::string> names;
    const std::string directory = config_directory();
    DIR *dir = ::opendir(directory.c_str());
    if (!dir)
        return names;
    while (const dirent *entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        struct stat info {};
        if (is_valid_package_name(name) && ::stat((directory + "/" + name).c_str(), &info) == 0 &&
            S_ISREG(info.st_mode))
            names.push_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// The one argument of get and delete: the path of a section or an option.
std::optional<Path> entry_path(const Arguments &args)
{
    if (args.size() != 1)
        return std::nullopt;
    std::optional<Path> path = parse_path(args.front());
    if (!path || path->form == Path::Section::none || path->form == Path::Section::type)
        return std::nullopt;
    return path;
}

// "PATH=VALUE" split at the first '='.
std::optional<std::pair<Path, std::string>> assignment(const std::string &text)
{
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos)
        return std::nullopt;
    std::optional<Path> path = parse_path(std::string_view(text).substr(0, equals));
    if (!path)
        return std::nullopt;
    return std::make_pair(std::move(*path), text.substr(equals + 1));
}

// How `show` names a section: "pkg.name", or "pkg.@type[i]" for an
// anonymous one, as uci does.
std::string shown_name(const Package &package, const Section &section, std::size_t index_in_type)
{
    std::string name = package.name();
    if (section.anonymous)
        name.append(".@").append(section.type).append("[").append(std::to_string(index_in_type)).append("]");
    else
        name.append(".").append(section.name);
    return name;
}

std::string shown_name(const Package &package, const Section &section)
{
    std::size_t index = 0;
    std::size_t found = 0;
    if (section.anonymous)
        package.for_each_of_type(section.type, [&](const Section &other) {
            if (&other == &section)
                found = index;
            ++index;
        });
    return shown_name(package, section, found);
}

void show_option(std::string &out, const std::string &prefix, const Option &option)
{
    out.append(prefix).append(".").append(option.name).push_back('=');
    const char *separator = "";
    option.for_each_value([&](std::string_view value) {
        out.append(separator).append(quote(value));
        separator = " ";
    });
    out.push_back('\n');
}

void show_section(std::string &out, const std::string &prefix, const Section &section)
{
    out.append(prefix).append("=").append(section.type).push_back('\n');
    section.options.for_each([&](const Option &option) { show_option(out, prefix, option); });
}

void show_package(std::string &out, const Package &package)
{
    // Numbering anonymous sections once per type keeps a whole show linear.
    std::unordered_map<std::string_view, std::size_t> seen_of_type;
    package.for_each([&](const Section &section) {
        std::size_t &seen = seen_of_type[section.type];
        show_section(out, shown_name(package, section, seen++), section);
    });
}

// Runs one change and commits it at once.
template <typename Change>
Outcome change_and_commit(Store &store, const std::string &package, Change change)
{
    Status status = change();
    if (status == Status::ok)
        status = store.commit(package);
    return status == Status::ok ? Outcome{} : failure_of(store, status);
}

} // namespace

Outcome show(Store &store, const Arguments &args)
{
    if (args.size() > 1)
        return failure("Invalid argument");
    Outcome outcome;
    Status status = Status::ok;
    if (args.empty()) {
        for (const std::string &name : installed_packages()) {
            if (const Package *package = store.package(name, status))
                show_package(outcome.out, *package);
            else
                return failure_of(store, status);
        }
        return outcome;
    }
    std::optional<Path> path = parse_path(args.front());
    if (!path || path->form == Path::Section::type)
        return failure("Invalid argument");
    if (path->form == Path::Section::none) {
        const Package *package = store.package(path->package, status);
        if (!package)
            return failure_of(store, status);
        show_package(outcome.out, *package);
        return outcome;
    }
    const Section *section = nullptr;
    status = store.find_section(*path, section);
    if (status != Status::ok)
        return failure_of(store, status);
    const Package *package = store.package(path->package, status);
    if (!path->names_option()) {
        show_section(outcome.out, shown_name(*package, *section), *section);
        return outcome;
    }
    const Option *option = section->options.find(path->option);
    if (!option)
        return failure("Entry not found");
    show_option(outcome.out, shown_name(*package, *section), *option);
    return outcome;
}

Outcome get(Store &store, const Arguments &args)
{
    std::optional<Path> path = entry_path(args);
    if (!path)
        return failure("Invalid argument");
    std::string value;
    const Status status = store.get(*path, value);
    if (status != Status::ok)
        return failure_of(store, status);
    return {0, value + "\n", {}};
}

Outcome set(Store &store, const Arguments &args)
{
    if (args.size() != 1)
        return failure("Invalid argument");
    auto parsed = assignment(args.front());
    if (!parsed || parsed->first.form == Path::Section::none)
        return failure("Invalid argument");
    auto &[path, value] = *parsed;
    return change_and_commit(store, path.package, [&] { return store.set(path, value); });
}

Outcome remove(Store &store, const Arguments &args)
{
    std::optional<Path> path = entry_path(args);
    if (!path)
        return failure("Invalid argument");
    // The library takes a missing entry as done; the command says so, as uci does.
    std::string value;
    const Status found = store.get(*path, value);
    if (found != Status::ok)
        return failure_of(store, found);
    return change_and_commit(store, path->package, [&] { return store.remove(*path); });
}

Outcome add_list(Store &store, const Arguments &args)
{
    if (args.size() != 1)
        return failure("Invalid argument");
    auto parsed = assignment(args.front());
    if (!parsed)
        return failure("Invalid argument");
    auto &[path, value] = *parsed;
    return change_and_commit(store, path.package, [&] { return store.add_list_item(path, value); });
}

Outcome add(Store &store, const Arguments &args)
{
    if (args.size() != 2)
        return failure("Invalid argument");
    const std::string &package = args[0];
    const std::string &type = args[1];
    std::string name;
    Outcome outcome =
        change_and_commit(store, package, [&] { return store.add_anonymous(package, type, name); });
    if (outcome.exit_code != 0)
        return outcome;
    // The commit appended the section last, and its name is now the one
    // every later load gives it.
    std::optional<Path> last = parse_path(package + ".@" + type + "[-1]");
    const Section *section = nullptr;
    if (!last || store.find_section(*last, section) != Status::ok)
        return failure("Entry not found");
    outcome.out = std::string(section->name) + "\n";
    return outcome;
}

Outcome export_packages(Store &store, const Arguments &args)
{
    if (args.size() > 1)
        return failure("Invalid argument");
    const std::vector<std::string> names = args.empty() ? installed_packages() : args;
    Outcome outcome;
    for (const std::string &name : names) {
        Status status = Status::ok;
        const Package *package = store.package(name, status);
        if (!package)
            return failure_of(store, status);
        outcome.out.append(export_package(*package, true));
    }
    return outcome;
}

Outcome commit(Store &store, const Arguments &args)
{
    // Every change was committed by the command that made it.
    if (args.size() > 1 || (args.size() == 1 && !is_valid_package_name(args.front())))
        return failure("Invalid argument");
    (void)store;
    return {};
}

} // namespace quci::cli
