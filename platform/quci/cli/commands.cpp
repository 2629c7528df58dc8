// commands.cpp - show, get, set, add, add_list, del_list, delete, rename,
// reorder, export, import, commit, changes, revert and batch, with uci's
// messages and exit statuses.
#include "commands.h"

#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>
#include <variant>

#include "arguments.h"
#include "batch.h"
#include "quci/export.h"
#include "quci/names.h"
#include "quci/parser.h"

namespace quci::cli {

namespace {

// The exit status that accompanies the usage text, distinct from the 1 that failure() uses by
// default.
constexpr int usage_status = 255;

const char *const invalid_argument = "Invalid argument";
const char *const entry_not_found = "Entry not found";

// Quiet mode drops only the message; the exit code is set either way, so scripts still see the
// failure.
Outcome failure(const Context &context, const std::string &message, int exit_code = 1)
{
    Outcome outcome;
    outcome.exit_code = exit_code;
    if (!context.quiet)
        outcome.err = context.program + ": " + message + "\n";
    return outcome;
}

// The text goes to the error output, and quiet does not suppress it.
Outcome usage(const Context &context)
{
    return {usage_status, {}, usage_text(context.program)};
}

// The message of a status; a package that cannot be read or written says why.
std::string message_of(const Context &context, Status status)
{
    // Broken and failed have no fixed wording: the store holds the reason. Only ok yields an empty
    // text.
    switch (status) {
    case Status::invalid:
        return invalid_argument;
    case Status::not_found:
        return entry_not_found;
    case Status::conflict:
        return "Entry already exists";
    case Status::broken:
    case Status::failed:
        return context.store.problem();
    case Status::ok:
        break;
    }
    return {};
}

Outcome failure_of(const Context &context, Status status, int exit_code = 1)
{
    return failure(context, message_of(context, status), exit_code);
}

// A path's fault, as a reader (a lookup) meets it.
Outcome lookup_failure(const Context &context, PathFault fault)
{
    // A section name that no section can have ends up as "Entry not found", as if the lookup had
    // simply missed.
    switch (fault) {
    case PathFault::parse:
        return failure(context, "Parse error");
    case PathFault::invalid:
        return failure(context, invalid_argument);
    case PathFault::bad_section:
    case PathFault::none:
        break;
    }
    return failure(context, entry_not_found);
}

// ... and as a change meets it.
Outcome change_failure(const Context &context, PathFault fault)
{
    // Here bad_section is an invalid argument, because a change might have to create a section of
    // that name.
    return fault == PathFault::parse ? failure(context, "Parse error") : failure(context, invalid_argument);
}

// Package names present in the config folder, sorted; dot files (temp
// files) and other oddities are no packages.
std::vector<std::string> installed_packages(const Store &store)
{
    std::vector<std::string> names;
    // A folder that cannot be opened gives an empty list, not an error, so show and export without
    // arguments then succeed with no output.
    DIR *dir = ::opendir(store.directory().c_str());
    if (!dir)
        return names;
    while (const dirent *entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        struct stat info {};
        // The name is tested before the file is touched. stat() follows links, so a link to a
        // regular file counts as a package, while a dangling one, or a file removed since
        // readdir(), is skipped.
        if (is_valid_package_name(name) && ::stat((store.directory() + "/" + name).c_str(), &info) == 0 &&
            S_ISREG(info.st_mode))
            names.push_back(name);
    }
    ::closedir(dir);
    // readdir() promises no order; sorting keeps the output of show and export stable.
    std::sort(names.begin(), names.end());
    return names;
}

// The package a change goes to: it must exist and read.
Status existing_package(Context &context, const std::string &name)
{
    // Only the status of the load is of interest here; the package pointer is dropped.
    Status status = Status::ok;
    context.store.package(name, status);
    return status;
}

// Writes a changed package, unless a batch commits later.
Outcome committed(Context &context, const std::string &package)
{
    // Success here means only that the change is held in the store. The batch's own commit
    // command, or the end of batch(), writes it.
    if (context.in_batch)
        return {};
    // A commit that fails always says why (a conflict too).
    const Status status = context.store.commit(package);
    return status == Status::ok ? Outcome{} : failure(context, context.store.problem());
}

// Callers make the store change inside the argument list, so it has already happened when this
// runs. What is left is to commit it or to report its status.
Outcome changed(Context &context, const std::string &package, Status status)
{
    return status == Status::ok ? committed(context, package) : failure_of(context, status);
}

// "123" -> 123; anything else, as uci reads a position, 0.
std::size_t position_of(const std::string &text)
{
    // Reads leading digits and stops at the first other character: "12x" gives 12, while "x" and
    // "-3" give 0. Callers that must refuse such text test it with is_number() first.
    std::size_t position = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            break;
        // The running value is capped at 2^30 after each digit, so a very long number ends up as a
        // large position.
        position = std::min<std::size_t>(position * 10 + static_cast<std::size_t>(c - '0'), 1u << 30);
    }
    return position;
}

bool is_number(const std::string &text)
{
    // The emptiness test is needed because all_of is true for an empty range.
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// --- readers ------------------------------------------------------------------

Outcome show(Context &context, const Arguments &args)
{
    // The path decides how deep to go: all packages, one package, a section or a single option.
    // Each level returns as soon as it has printed its part.
    if (args.size() > 1)
        return usage(context);
    Outcome outcome;
    Status status = Status::ok;
    if (args.empty()) {
        for (const std::string &name : installed_packages(context.store)) {
            const Package *package = context.store.package(name, status);
            // One unreadable package fails the whole command. failure_of() starts a new Outcome,
            // so the text gathered from earlier packages is not printed.
            if (!package)
                return failure_of(context, status);
            show_package(outcome.out, *package, context.form);
        }
        return outcome;
    }
    const Argument argument = read_path(args.front());
    if (argument.fault != PathFault::none)
        return lookup_failure(context, argument.fault);
    const Package *package = context.store.package(argument.path.package, status);
    if (!package)
        return failure_of(context, status);
    if (argument.path.form == Path::Section::none) {
        show_package(outcome.out, *package, context.form);
        return outcome;
    }
    const Section *section = nullptr;
    // From here on section is set, since any status but ok has returned.
    if ((status = context.store.find_section(argument.path, section)) != Status::ok)
        return failure_of(context, status);
    if (!argument.path.names_option()) {
        show_section(outcome.out, *package, *section, context.form);
        return outcome;
    }
    const std::optional<Option> option = section->options().find(argument.path.option);
    if (!option)
        return failure(context, entry_not_found);
    show_option(outcome.out, *package, *section, *option, context.form);
    return outcome;
}

// Like show, but prints bare values and insists on exactly one path.
Outcome get(Context &context, const Arguments &args)
{
    if (args.size() != 1)
        return usage(context);
    const Argument argument = read_path(args.front());
    if (argument.fault != PathFault::none)
        return lookup_failure(context, argument.fault);
    Status status = Status::ok;
    // The load comes before the test for a bare package path, so naming a missing package still
    // fails, although a present one prints nothing.
    if (!context.store.package(argument.path.package, status))
        return failure_of(context, status);
    if (argument.path.form == Path::Section::none)
        return {}; // a package has no value of its own
    const Section *section = nullptr;
    if ((status = context.store.find_section(argument.path, section)) != Status::ok)
        return failure_of(context, status);
    // The value of a section is its type: for a section of type interface, PKG.SECTION prints
    // "interface".
    if (!argument.path.names_option())
        return {0, std::string(section->type()) + "\n", {}};
    const std::optional<Option> option = section->options().find(argument.path.option);
    if (!option)
        return failure(context, entry_not_found);
    return {0, got_value(*option, context.form) + "\n", {}};
}

Outcome export_packages(Context &context, const Arguments &args)
{
    if (args.size() > 1)
        return usage(context);
    // Names given are exported in the order given; without arguments the sorted list of installed
    // packages is used.
    const std::vector<std::string> names = args.empty() ? installed_packages(context.store) : args;
    Outcome outcome;
    for (const std::string &name : names) {
        Status status = Status::ok;
        const Package *package = context.store.package(name, status);
        // As in show, a failure discards what was exported so far, so a caller does not get half a
        // result with an error.
        if (!package)
            return failure_of(context, status);
        outcome.out.append(export_package(*package, true, context.name_anonymous));
    }
    return outcome;
}

// --- changes ------------------------------------------------------------------

// The assignment of set, add_list, del_list, rename and reorder, checked:
// a path into an existing, readable package, with its section there.
struct Assignment {
    Path path;
    std::string value;
    // Borrowed from the store's package. The command bodies read it for their checks before they
    // make the change, not after it.
    const Section *section = nullptr; // null for a package path
};

// Runs `body` on the one assignment argument of a command, once it reads
// and its package does; `lookup`: a bad path is reported as by a reader.
template <typename Body>
Outcome with_assignment(Context &context, const Arguments &args, bool lookup, Body body)
{
    // Checks go from cheap to costly: argument count, syntax, package, then section. The body
    // therefore starts with a readable package and a path that names a section, but it must handle
    // a null section itself.
    if (args.size() != 1)
        return usage(context);
    Argument argument = read_assignment(args.front());
    if (argument.fault != PathFault::none)
        return lookup ? lookup_failure(context, argument.fault) : change_failure(context, argument.fault);
    // The dereference holds because read_assignment() reports a fault whenever there was no '=',
    // and faults have returned above.
    Assignment assignment{std::move(argument.path), std::move(*argument.value), nullptr};
    if (const Status status = existing_package(context, assignment.path.package); status != Status::ok)
        return failure_of(context, status);
    if (assignment.path.form == Path::Section::none)
        return failure(context, invalid_argument);
    // A failed lookup becomes null instead of an error: set may be about to create the section,
    // and the other commands word the failure in their own way.
    if (context.store.find_section(assignment.path, assignment.section) != Status::ok)
        assignment.section = nullptr;
    return body(assignment);
}

// The value is the section's type, and whether the section exists decides between adding it and
// retyping it.
Outcome set_section(Context &context, const Assignment &assignment)
{
    Store &store = context.store;
    const Path &path = assignment.path;
    // Deleting a section that is not there succeeds quietly and commits nothing.
    if (assignment.value.empty()) // set PKG.SECTION='' deletes it
        return assignment.section ? changed(context, path.package, store.remove(path)) : Outcome{};
    // Tested ahead of both branches below, so a bad type is refused for a new section and an
    // existing one alike.
    if (!is_creatable_type(assignment.value))
        return failure(context, invalid_argument);
    // Only a plain name can be created. An @type[i] path that matched nothing gives no name to
    // create the section under.
    if (!assignment.section)
        return path.form == Path::Section::named ? changed(context, path.package, store.add_section(path, assignment.value))
                                                 : failure(context, invalid_argument);
    return changed(context, path.package, store.set_type(path, assignment.value));
}

Outcome set(Context &context, const Arguments &args)
{
    return with_assignment(context, args, false, [&](const Assignment &assignment) {
        if (!assignment.path.names_option())
            return set_section(context, assignment);
        // Setting an option does not create its section; that takes a separate set
        // PKG.SECTION=TYPE first.
        if (!assignment.section)
            return failure(context, invalid_argument);
        return changed(context, assignment.path.package, context.store.set(assignment.path, assignment.value));
    });
}

// add_list and del_list: an option of an existing section.
template <typename Change>
Outcome list_change(Context &context, const Arguments &args, Change change)
{
    // The two commands differ only in the store call, passed in as change; checks, messages and
    // commit are shared here.
    return with_assignment(context, args, false, [&](const Assignment &assignment) {
        if (!assignment.path.names_option() || !assignment.section)
            return failure(context, invalid_argument);
        return changed(context, assignment.path.package, change(assignment.path, assignment.value));
    });
}

Outcome add_list(Context &context, const Arguments &args)
{
    return list_change(context, args,
                       [&](const Path &path, const std::string &value) { return context.store.add_list_item(path, value); });
}

Outcome del_list(Context &context, const Arguments &args)
{
    return list_change(context, args, [&](const Path &path, const std::string &value) {
        return context.store.remove_list_items(path, value);
    });
}

Outcome add(Context &context, const Arguments &args)
{
    // uci answers this one with the error's own number as exit status.
    if (args.size() != 2)
        return usage(context);
    const std::string &package = args[0];
    // Exit statuses differ by cause: 2 for an invalid argument, 3 for a missing package, 1 for the
    // rest.
    if (!is_valid_package_name(package))
        return failure(context, invalid_argument, 2);
    if (const Status status = existing_package(context, package); status != Status::ok)
        return failure_of(context, status, status == Status::not_found ? 3 : 1);
    std::string name;
    // add_anonymous() fills in name. It is what gets printed inside a batch, where nothing is
    // committed yet.
    if (const Status status = context.store.add_anonymous(package, args[1], name); status != Status::ok)
        return failure_of(context, status, status == Status::invalid ? 2 : 1);
    Outcome outcome = committed(context, package);
    // Without a successful commit there is no section to name, so nothing is printed.
    if (outcome.exit_code != 0)
        return outcome;
    if (!context.in_batch) {
        // The commit appended the section last, and its name is now the
        // one every later load gives it.
        const Section *section = nullptr;
        // Index -1 asks for the last section of this type, which is the one just added.
        Path last{package, Path::Section::indexed, args[1], -1, {}};
        if (context.store.find_section(last, section) != Status::ok)
            return failure(context, entry_not_found);
        name = section->name();
    }
    outcome.out = name + "\n";
    return outcome;
}

// Deletes a section, an option or, with "=N", one list item. The item form shares all checks with
// the others up to the point where the target is known to exist.
Outcome remove(Context &context, const Arguments &args)
{
    if (args.size() != 1)
        return usage(context);
    const std::string &text = args.front();
    const bool indexed_item = text.find('=') != std::string::npos;
    // The right reader must be chosen up front, since read_assignment() reports a plain path
    // without '=' as invalid.
    Argument argument = indexed_item ? read_assignment(text) : read_path(text);
    if (argument.fault != PathFault::none)
        return lookup_failure(context, argument.fault);
    const Path &path = argument.path;
    if (path.form == Path::Section::none)
        return failure(context, invalid_argument);
    Status status = existing_package(context, path.package);
    if (status != Status::ok)
        return failure_of(context, status);
    const Section *section = nullptr;
    if ((status = context.store.find_section(path, section)) != Status::ok)
        return failure_of(context, status);
    // The option is looked up first so that deleting a missing one is reported as not found.
    if (path.names_option() && !section->options().find(path.option))
        return failure(context, entry_not_found);
    if (!indexed_item)
        return changed(context, path.package, context.store.remove(path));
    // PKG.SECTION.LIST=N deletes the item at index N; uci fails without a
    // word on anything but a number there.
    if (!path.names_option())
        return failure(context, invalid_argument);
    // position_of() would turn a word such as "x" into 0, and the command would then aim at the
    // item at index 0, so such text has to stop here.
    if (!is_number(*argument.value))
        return {1, {}, {}};
    return changed(context, path.package, context.store.remove_list_item(path, position_of(*argument.value)));
}

Outcome rename(Context &context, const Arguments &args)
{
    // Passing true makes a bad path read as a failed lookup: a section name that cannot exist
    // gives "Entry not found" here, where set answers "Invalid argument".
    return with_assignment(context, args, true, [&](const Assignment &assignment) {
        // The null test must come first, because the option test dereferences the section.
        if (!assignment.section ||
            (assignment.path.names_option() && !assignment.section->options().find(assignment.path.option)))
            return failure(context, entry_not_found);
        // uci takes a bad name without a word and does nothing, and a name in
        // use is taken too (two sections or options of one name: a file that
        // loses one of them, or no longer reads): both are refused here.
        return changed(context, assignment.path.package, context.store.rename(assignment.path, assignment.value));
    });
}

Outcome reorder(Context &context, const Arguments &args)
{
    // The position is not checked with is_number(), so PKG.SECTION=abc asks for position 0.
    return with_assignment(context, args, true, [&](const Assignment &assignment) {
        if (assignment.path.names_option())
            return failure(context, invalid_argument);
        if (!assignment.section)
            return failure(context, entry_not_found);
        return changed(context, assignment.path.package,
                       context.store.move(assignment.path, position_of(assignment.value)));
    });
}

Outcome import(Context &context, const Arguments &args)
{
    if (args.size() != 1)
        return usage(context);
    const std::string &name = args.front();
    // The name is judged before the input is parsed, so with both bad the name is what gets
    // reported.
    if (!is_valid_package_name(name))
        return failure(context, invalid_argument);
    // The input's own package line, if any, is ignored: the name given counts.
    auto parsed = parse_package(context.input, name);
    if (auto *error = std::get_if<ParseError>(&parsed))
        return failure(context, describe(*error));
    return changed(context, name,
                   context.store.import(name, std::get<Package>(parsed),
                                        context.merge ? Store::Import::merge : Store::Import::replace));
}

// commit and changes: nothing is left uncommitted outside a batch, but the
// package named must be there and read, as uci checks.
Outcome check_package(Context &context, const Arguments &args)
{
    if (args.size() > 1)
        return usage(context);
    // With no package named there is nothing to check, and the command succeeds.
    if (args.empty())
        return {};
    if (!is_valid_package_name(args.front()))
        return failure(context, invalid_argument);
    const Status status = existing_package(context, args.front());
    return status == Status::ok ? Outcome{} : failure_of(context, status);
}

Outcome commit(Context &context, const Arguments &args)
{
    Outcome checked = check_package(context, args);
    // Outside a batch each change was committed by its own command, so the check is all there is
    // to do.
    if (checked.exit_code != 0 || !context.in_batch)
        return checked;
    // In a batch this writes the named package or, without a name, each one with changes. It stops
    // at the first failure, and packages committed before that stay committed.
    for (const std::string &package : args.empty() ? context.store.packages_with_changes() : args)
        if (const Status status = context.store.commit(package); status != Status::ok)
            return failure(context, context.store.problem());
    return {};
}

Outcome changes(Context &context, const Arguments &args)
{
    return check_package(context, args);
}

Outcome revert(Context &context, const Arguments &)
{
    // Fails whatever the arguments are, in a batch too, so that a script does not take its changes
    // as undone.
    return failure(context, "changes are committed at once and cannot be reverted");
}

// Declared ahead because of a circle: the table below holds batch, and batch() looks its commands
// up in that table.
Outcome batch(Context &context, const Arguments &args);

using CommandFunction = Outcome (*)(Context &, const Arguments &);

struct CommandEntry {
    const char *name;
    CommandFunction run;
};

// The functions behind the command words. The word "delete" maps to remove because delete is a C++
// keyword and cannot name a function.
constexpr CommandEntry command_table[] = {
    {"batch", batch},         {"export", export_packages}, {"import", import},   {"changes", changes},
    {"commit", commit},       {"add", add},                {"add_list", add_list}, {"del_list", del_list},
    {"show", show},           {"get", get},                {"set", set},         {"delete", remove},
    {"rename", rename},       {"revert", revert},          {"reorder", reorder},
};

CommandFunction command_named(const std::string &name)
{
    // Comparing a std::string with entry.name compares the text, not the pointers. Names must
    // match in full; abbreviations are not accepted.
    for (const CommandEntry &entry : command_table)
        if (name == entry.name)
            return entry.run;
    return nullptr;
}

// Runs the commands against the one store in the context, so each sees what earlier ones changed,
// and joins their output in order.
Outcome batch(Context &context, const Arguments &args)
{
    if (args.size() != 0 || context.in_batch)
        return usage(context);
    std::string problem;
    // All input is split before the first command runs, so a quoting error anywhere means that
    // none of them runs.
    std::optional<std::vector<Arguments>> commands = batch_commands(context.input, problem);
    if (!commands)
        return failure(context, problem);
    // From here committed() holds changes back instead of writing after each command.
    context.in_batch = true;
    Outcome whole;
    for (const Arguments &command : *commands) {
        const CommandFunction function = command_named(command.front());
        // An unknown word, or a nested batch, costs only a message; the commands after it still
        // run.
        if (!function || function == batch) {
            if (!context.quiet)
                whole.err += "Unknown command\n";
            continue;
        }
        // The command word itself is cut off. A failing command adds its message but does not end
        // the batch, and its exit code is not carried over.
        const Outcome outcome = function(context, Arguments(command.begin() + 1, command.end()));
        whole.out += outcome.out;
        whole.err += outcome.err;
    }
    // Must be reset before the loop below, since committed() would otherwise return at once and
    // write nothing.
    context.in_batch = false;
    // What the batch left uncommitted is committed now, as any change is.
    for (const std::string &package : context.store.packages_with_changes()) {
        const Outcome outcome = committed(context, package);
        whole.err += outcome.err;
        // Remaining packages are still tried after a failed commit, and the last failure sets the
        // exit status of the batch.
        if (outcome.exit_code != 0)
            whole.exit_code = outcome.exit_code;
    }
    return whole;
}

} // namespace

Outcome run(Context &context, const Arguments &command)
{
    // The empty test protects front(). An unknown command gets the full usage text here, while
    // inside a batch it gets one line.
    const CommandFunction function = command.empty() ? nullptr : command_named(command.front());
    if (!function)
        return usage(context);
    return function(context, Arguments(command.begin() + 1, command.end()));
}

// Written by hand and not derived from command_table, so a new command or a changed argument has
// to be entered here as well.
std::string usage_text(const std::string &program)
{
    return "Usage: " + program +
           " [<options>] <command> [<arguments>]\n"
           "\n"
           "Commands:\n"
           "\tbatch\n"
           "\texport     [<config>]\n"
           "\timport     <config>\n"
           "\tchanges    [<config>]\n"
           "\tcommit     [<config>]\n"
           "\tadd        <config> <section-type>\n"
           "\tadd_list   <config>.<section>.<option>=<string>\n"
           "\tdel_list   <config>.<section>.<option>=<string>\n"
           "\tshow       [<config>[.<section>[.<option>]]]\n"
           "\tget        <config>.<section>[.<option>]\n"
           "\tset        <config>.<section>[.<option>]=<value>\n"
           "\tdelete     <config>.<section>[.<option>[=<index>]]\n"
           "\trename     <config>.<section>[.<option>]=<name>\n"
           "\treorder    <config>.<section>=<position>\n"
           "\n"
           "Options:\n"
           "\t-c <path>  set the search path for config files (default: $WG_CLIENT_ROOT/etc/config)\n"
           "\t-d <str>   set the delimiter for list values in show and get\n"
           "\t-m         when importing, merge data into an existing package\n"
           "\t-n         name unnamed sections on export\n"
           "\t-N         don't name unnamed sections (default)\n"
           "\t-q         quiet mode (don't print error messages)\n"
           "\t-X         do not use extended syntax on 'show'\n"
           "\n"
           "Unlike uci, every change is committed at once: there are no saved\n"
           "changes, so 'changes' lists none, 'commit' has nothing left to write\n"
           "and 'revert' cannot undo anything. In 'batch' the commands share one\n"
           "view, 'commit' writes what they changed, and what is left is committed\n"
           "when the batch ends.\n";
}

} // namespace quci::cli
