// arguments.cpp - reading command line paths.
#include "arguments.h"

#include <algorithm>

#include "quci/names.h"

namespace quci::cli {

// Cuts the text at its dots and checks the pieces. For "network.lan.proto" the first dot is at 7,
// the rest is "lan.proto", its dot is at 3, and that leaves section "lan" and option "proto". On a
// fault the path may be partly filled, so callers test fault first.
Argument read_path(std::string_view text)
{
    Argument argument;
    const auto dots = std::count(text.begin(), text.end(), '.');
    const std::size_t first_dot = text.find('.');
    const std::string_view package = text.substr(0, first_dot);
    if (dots > 2 || !is_valid_package_name(package)) {
        argument.fault = PathFault::parse;
        return argument;
    }
    argument.path.package.assign(package);
    if (first_dot == std::string_view::npos)
        return argument;
    std::string_view section = text.substr(first_dot + 1);
    const std::size_t second_dot = section.find('.');
    if (second_dot != std::string_view::npos) {
        // The option is checked before the section, so a path with both bad is a parse fault and
        // not bad_section.
        const std::string_view option = section.substr(second_dot + 1);
        if (!is_valid_name(option)) {
            argument.fault = PathFault::parse;
            return argument;
        }
        argument.path.option.assign(option);
        section = section.substr(0, second_dot);
    }
    if (section.empty()) {
        argument.fault = PathFault::parse;
        return argument;
    }
    if (section.front() != '@') {
        argument.path.form = Path::Section::named;
        argument.path.section.assign(section);
        if (!is_valid_name(section))
            argument.fault = PathFault::bad_section;
        return argument;
    }
    // @type[i] and @[i]: the store's own reading, which also refuses "@type"
    // alone (a type names no one section).
    std::optional<Path> indexed = parse_path(std::string(package) + "." + std::string(section));
    if (!indexed || indexed->form != Path::Section::indexed) {
        argument.fault = PathFault::invalid;
        return argument;
    }
    // parse_path() was given only package and section, so the option must be carried over before
    // its result replaces the path.
    indexed->option = argument.path.option;
    argument.path = std::move(*indexed);
    return argument;
}

Argument read_assignment(std::string_view text)
{
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) {
        Argument argument = read_path(text);
        // A fault found in the path itself wins over the missing '='.
        if (argument.fault == PathFault::none)
            argument.fault = PathFault::invalid;
        return argument;
    }
    Argument argument = read_path(text.substr(0, equals));
    argument.value.emplace(text.substr(equals + 1));
    return argument;
}

} // namespace quci::cli
