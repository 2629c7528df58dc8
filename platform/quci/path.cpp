// path.cpp - reads and checks store paths.
#include "path.h"

#include "names.h"

namespace quci {

namespace {

// "[-12]" -> -12; null unless the whole text is a bracketed index that fits.
std::optional<long> parse_index(std::string_view text)
{
    // Three characters is the shortest index, as in "[0]"; "[-]" gets past this test and is
    // refused below, once its sign is gone.
    if (text.size() < 3 || text.front() != '[' || text.back() != ']')
        return std::nullopt;
    text = text.substr(1, text.size() - 2);
    const bool negative = !text.empty() && text.front() == '-';
    if (negative)
        text.remove_prefix(1);
    // Nine digits at most keep the value within 999999999, which fits even a 32-bit long, so the
    // loop can't overflow. Leading zeros count towards the nine.
    if (text.empty() || text.size() > 9)
        return std::nullopt;
    long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return negative ? -value : value;
}

// Fills in the section fields of `path` and may leave them partly set when it returns false, so
// the caller must then drop `path`.
bool parse_section_part(std::string_view text, bool option_follows, PathView &path)
{
    if (text.empty() || text.front() != '@') {
        path.form = Path::Section::named;
        path.section = text;
        return is_valid_name(text);
    }
    text.remove_prefix(1);
    const std::size_t bracket = text.find('[');
    const std::string_view type = text.substr(0, bracket);
    // An empty type is let through for "@[i]", which counts over all sections; a bare "@" is
    // refused further down.
    if (!type.empty() && !is_valid_type(type))
        return false;
    path.section = type;
    if (bracket == std::string_view::npos) {
        // "@type" names a type, never one section, so nothing can follow it.
        path.form = Path::Section::type;
        return !type.empty() && !option_follows;
    }
    // Everything from the first '[' on must be one index: "@a[0][1]" fails, since the ']' inside
    // is not a digit.
    const std::optional<long> index = parse_index(text.substr(bracket));
    if (!index)
        return false;
    path.form = Path::Section::indexed;
    path.index = *index;
    return true;
}

} // namespace

std::optional<PathView> read_path(std::string_view text)
{
    PathView path;
    const std::size_t first_dot = text.find('.');
    path.package = text.substr(0, first_dot);
    if (!is_valid_package_name(path.package))
        return std::nullopt;
    if (first_dot == std::string_view::npos)
        return path;
    const std::string_view rest = text.substr(first_dot + 1);
    const std::size_t second_dot = rest.find('.');
    if (!parse_section_part(rest.substr(0, second_dot), second_dot != std::string_view::npos, path))
        return std::nullopt;
    if (second_dot == std::string_view::npos)
        return path;
    const std::string_view option = rest.substr(second_dot + 1);
    // A trailing dot as in "pkg.sec." leaves an empty option and is refused here, as is a third
    // dot, since "a.b.c.d" leaves "c.d". An empty option in the result therefore means that the
    // path had none.
    if (!is_valid_name(option))
        return std::nullopt;
    path.option = option;
    return path;
}


std::optional<PathView> named_path(std::string_view package, std::string_view section, std::string_view option)
{
    // Unlike in read_path, an empty option is accepted here, as the parts come separately and no
    // dot promised one.
    if (!is_valid_package_name(package) || !is_valid_name(section) || (!option.empty() && !is_valid_name(option)))
        return std::nullopt;
    return PathView{package, Path::Section::named, section, 0, option};
}

namespace {

Path owned(const PathView &view)
{
    return Path{std::string(view.package), view.form, std::string(view.section), view.index,
                std::string(view.option)};
}

} // namespace

// The check runs on views, and names are copied only once the path has passed, so the result may
// outlive `text`.
std::optional<Path> parse_path(std::string_view text)
{
    const std::optional<PathView> view = read_path(text);
    if (!view)
        return std::nullopt;
    return owned(*view);
}

} // namespace quci
