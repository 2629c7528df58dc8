// export.cpp - writes packages in UCI's export form.
#include "export.h"

#include "names.h"

namespace quci {

namespace {

void append_quoted(std::string &out, std::string_view value)
{
    out.push_back('\'');
    for (;;) {
        const std::size_t quote_at = value.find('\'');
        out.append(value.substr(0, quote_at));
        if (quote_at == std::string_view::npos)
            break;
        out.append("'\\''");
        value.remove_prefix(quote_at + 1);
    }
    out.push_back('\'');
}

void append_section(std::string &out, const Section &section, bool name_anonymous)
{
    out.append("config ");
    // uci writes every type bare, and one holding a quote, '#', ';' or a backslash
    // then reads back as another type or not at all: such a type is quoted.
    if (type_needs_quotes(section.type()))
        append_quoted(out, section.type());
    else
        out.append(section.type());
    if (!section.anonymous() || name_anonymous) {
        out.push_back(' ');
        append_quoted(out, section.name());
    }
    out.push_back('\n');
    section.options().for_each([&](const Option &option) {
        option.for_each_value([&](std::string_view value) {
            out.append(option.is_list ? "\tlist " : "\toption ").append(option.name).push_back(' ');
            append_quoted(out, value);
            out.push_back('\n');
        });
    });
    out.push_back('\n');
}

} // namespace

std::string quote(std::string_view value)
{
    std::string out;
    append_quoted(out, value);
    return out;
}

std::string export_package(const Package &package, bool with_package_line, bool name_anonymous)
{
    std::string out;
    // About the size of the file the package was read from: written in
    // one piece of memory rather than regrown and copied along the way.
    out.reserve(package.file_bytes().size() + package.file_bytes().size() / 8 + 64);
    if (with_package_line)
        out.append("package ").append(package.name()).push_back('\n');
    out.push_back('\n');
    package.for_each([&](const Section &section) { append_section(out, section, name_anonymous); });
    return out;
}

} // namespace quci
