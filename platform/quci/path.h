// path.h - the dotted paths of the store: "pkg", "pkg.sec", "pkg.sec.opt",
// "pkg.@type[i]", "pkg.@type[i].opt", "pkg.@[i]" (all sections) and
// "pkg.@type" (a type, for counting and the indexed calls).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quci {

struct Path {
    enum class Section { none, named, indexed, type };

    std::string package;
    Section form = Section::none;
    std::string section; // the name (named) or the type (indexed, type; empty: any type)
    long index = 0;      // indexed: negative counts from the end
    std::string option;  // empty when the path stops at the section

    bool names_option() const { return !option.empty(); }
};

// Null when the text is not a path, or a name in it is not valid.
std::optional<Path> parse_path(std::string_view text);

// The path of a named section, checked: none of the parts may smuggle in
// dots or brackets. An empty option stops the path at the section.
std::optional<Path> make_path(std::string_view package, std::string_view section,
                              std::string_view option);

} // namespace quci
