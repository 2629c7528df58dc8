// path.h - the dotted paths of the store: "pkg", "pkg.sec", "pkg.sec.opt",
// "pkg.@type[i]", "pkg.@type[i].opt", "pkg.@[i]" (all sections) and
// "pkg.@type" (a type, for counting and the indexed calls).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quci {

struct PathView;

struct Path {
    enum class Section { none, named, indexed, type };

    std::string package;
    Section form = Section::none;
    std::string section; // the name (named) or the type (indexed, type; empty: any type)
    long index = 0;      // indexed: negative counts from the end
    std::string option;  // empty when the path stops at the section

    bool names_option() const { return !option.empty(); }
    operator PathView() const;
};

// The same as views of the text it was read from, valid while that text
// is: a read goes by one without copying a name.
struct PathView {
    std::string_view package;
    Path::Section form = Path::Section::none;
    std::string_view section;
    long index = 0;
    std::string_view option;

    bool names_option() const { return !option.empty(); }
};

inline Path::operator PathView() const
{
    return {package, form, section, index, option};
}

// Null when the text is not a path, or a name in it is not valid.
std::optional<PathView> read_path(std::string_view text);
// The same, holding its own copies of the names.
std::optional<Path> parse_path(std::string_view text);

// The path of a named section, checked: none of the parts may smuggle in
// dots or brackets. An empty option stops the path at the section.
std::optional<PathView> named_path(std::string_view package, std::string_view section, std::string_view option);

} // namespace quci
