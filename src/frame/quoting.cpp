// quoting.cpp - the module's three exported quoting functions and the
// C++ forms the rest of the module uses.
#include "frame/quoting.h"

#include <cstring>

#include "wg_client.h"

namespace {
constexpr char quote_form[] = "'\\''";
constexpr std::size_t quote_form_length = sizeof quote_form - 1;
} // namespace

extern "C" void backslash(const char *source, char *destination)
{
    if (!destination)
        return;
    char *out = destination;
    for (const char *in = source ? source : ""; *in; ++in) {
        if (*in == ' ' || *in == '(' || *in == ')')
            *out++ = '\\';
        *out++ = *in;
    }
    *out = '\0';
}

extern "C" void wg_increase_escape_function(const char *source, char *destination, int size)
{
    if (!destination || size <= 0)
        return;
    std::memset(destination, 0, static_cast<std::size_t>(size));
    std::size_t used = 0;
    const std::size_t limit = static_cast<std::size_t>(size) - 1;
    for (const char *in = source ? source : ""; *in; ++in) {
        const bool quoted = *in == '"' || *in == '\\' || *in == '`';
        if (used + (quoted ? 2 : 1) > limit)
            break;
        if (quoted)
            destination[used++] = '\\';
        destination[used++] = *in;
    }
    destination[used] = '\0';
}

// A quote is written whole or not at all: a cut four-character form would
// leave the quoting open and change what the rest of the line means.
extern "C" void escape_single_quote(const char *source, char *destination, size_t size)
{
    if (!destination || size == 0)
        return;
    std::size_t used = 0;
    const std::size_t limit = size - 1;
    for (const char *in = source ? source : ""; *in; ++in) {
        const std::size_t need = *in == '\'' ? quote_form_length : 1;
        if (used + need > limit)
            break;
        if (*in == '\'') {
            std::memcpy(destination + used, quote_form, quote_form_length);
        } else {
            destination[used] = *in;
        }
        used += need;
    }
    destination[used] = '\0';
}

namespace wg {

std::string escape_quotes(std::string_view text)
{
    std::string escaped;
    escaped.reserve(text.size() + 8);
    for (char c : text) {
        if (c == '\'')
            escaped.append(quote_form, quote_form_length);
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
    std::size_t length = 0;
    for (char c : text)
        length += c == '\'' ? quote_form_length : 1;
    return length + 1 <= size;
}

} // namespace wg
