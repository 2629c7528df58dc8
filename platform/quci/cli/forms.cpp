// forms.cpp - show and get output.
#include "forms.h"

#include <unordered_map>

#include "quci/export.h"

namespace quci::cli {

namespace {

void option_line(std::string &out, const std::string &prefix, const Option &option, const ShowForm &form)
{
    out.append(prefix).append(".").append(option.name).push_back('=');
    // The separator is empty before the first value and the delimiter from then on, so nothing
    // trails the last one: a list of a and b with the delimiter "," gives 'a','b'.
    const char *separator = "";
    option.for_each_value([&](std::string_view value) {
        out.append(separator).append(quote(value));
        separator = form.delimiter.c_str();
    });
    out.push_back('\n');
}

// The prefix is the section's whole address, built once by the caller, so the type line and the
// option lines beneath it agree.
void section_lines(std::string &out, const std::string &prefix, const Section &section, const ShowForm &form)
{
    out.append(prefix).append("=").append(section.type()).push_back('\n');
    section.options().for_each([&](const Option &option) { option_line(out, prefix, option, form); });
}

std::string named(const Package &package, const Section &section)
{
    return package.name() + "." + std::string(section.name());
}

} // namespace

void show_package(std::string &out, const Package &package, const ShowForm &form)
{
    // Numbering anonymous sections once per type keeps a whole show linear.
    std::unordered_map<std::string_view, std::size_t> seen_of_type;
    package.for_each([&](const Section &section) {
        // Named sections advance the count too: an anonymous section after one named section of
        // its type is [1], not [0]. The keys are views of the type text, so the package must stay
        // unchanged during the walk.
        const std::size_t index = seen_of_type[section.type()]++;
        if (section.anonymous() && !form.section_names)
            section_lines(out,
                          package.name() + ".@" + std::string(section.type()) + "[" + std::to_string(index) + "]",
                          section, form);
        else
            section_lines(out, named(package, section), section, form);
    });
}

// Only the delimiter of the form matters here; section_names is not consulted.
void show_section(std::string &out, const Package &package, const Section &section, const ShowForm &form)
{
    section_lines(out, named(package, section), section, form);
}

void show_option(std::string &out, const Package &package, const Section &section, const Option &option,
                 const ShowForm &form)
{
    option_line(out, named(package, section), option, form);
}

std::string got_value(const Option &option, const ShowForm &form)
{
    // A single value goes out raw, even with blanks in it; quoting is for list items alone.
    if (!option.is_list)
        return std::string(option.value);
    std::string text;
    const char *separator = "";
    option.for_each_value([&](std::string_view item) {
        text.append(separator);
        // Items a and "b c" give a 'b c' with the default delimiter.
        if (item.find_first_of(" \t") == std::string_view::npos)
            text.append(item);
        else
            text.append(quote(item));
        separator = form.delimiter.c_str();
    });
    return text;
}

} // namespace quci::cli
