// quoting.cpp - the quoted forms of text the module writes.
#include "frame/quoting.h"

#include "common/root_path.h"

namespace wg {
namespace {

// Builds quoted text for shell lines and UCI values by copying byte by byte. The two cut forms
// stop at the first character whose whole form would pass size - 1, so what they return is a
// prefix of the full form. escape_quotes feeds shell_quote, which quotes the program path in
// quiet_command. Each quote costs four bytes: close, escaped quote, reopen.
constexpr std::string_view quote_form = "'\\''";

} // namespace

std::string escape_quotes(std::string_view text)
{
    std::string escaped;
    escaped.reserve(text.size() + 8);
    for (char c : text) {
        if (c == '\'')
            escaped.append(quote_form);
        else
            escaped.push_back(c);
    }
    return escaped;
}

std::string shell_quote(std::string_view text)
{
    return "'" + escape_quotes(text) + "'";
}

bool escaped_fits(std::string_view text, std::size_t size)
{
    // "it's" counts 3 + 4 = 7, so with the NUL it fits a size of 8 but not 7.
    std::size_t length = 0;
    for (char c : text)
        length += c == '\'' ? quote_form.size() : 1;
    return length + 1 <= size;
}

std::string escape_quotes_within(std::string_view text, std::size_t size)
{
    std::string escaped;
    const std::size_t limit = size > 0 ? size - 1 : 0;
    for (char c : text) {
        const std::string_view form = c == '\'' ? quote_form : std::string_view(&c, 1);
        // With size 8 the limit is 7: four letters and then a quote stop at the letters, as 4 + 4
        // passes 7.
        if (escaped.size() + form.size() > limit)
            break;
        escaped.append(form);
    }
    return escaped;
}

std::string backslash_quoted(std::string_view text)
{
    std::string quoted;
    quoted.reserve(text.size() * 2);
    for (char c : text) {
        if (c == ' ' || c == '(' || c == ')')
            quoted.push_back('\\');
        quoted.push_back(c);
    }
    return quoted;
}

std::string increase_escaped_within(std::string_view text, std::size_t size)
{
    std::string escaped;
    const std::size_t limit = size > 0 ? size - 1 : 0;
    for (char c : text) {
        const bool quoted = c == '"' || c == '\\' || c == '`';
        if (escaped.size() + (quoted ? 2 : 1) > limit)
            break;
        if (quoted)
            escaped.push_back('\\');
        escaped.push_back(c);
    }
    return escaped;
}

std::string quiet_command(std::string_view system_path, std::string_view arguments)
{
    std::string line = shell_quote(common::root_path(system_path));
    if (!arguments.empty()) {
        // The arguments go in unquoted, so the caller quotes the values in them.
        line.push_back(' ');
        line.append(arguments);
    }
    line += " >/dev/null 2>&1";
    return line;
}

} // namespace wg
