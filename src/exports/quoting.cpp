// quoting.cpp - the three exported quoting functions: each writes the C++
// form into the caller's buffer, NUL included; the buffer holds at least an
// empty text whatever happens inside.
#include <cstring>
#include <string>

#include "exports/boundary.h"
#include "frame/quoting.h"
#include "wg_client.h"

namespace {

void copy_out(const std::string &text, char *destination)
{
    std::memcpy(destination, text.c_str(), text.size() + 1);
}

} // namespace

// The caller provides at least twice the source length plus one byte.
extern "C" void backslash(const char *source, char *destination)
{
    if (!destination)
        return;
    *destination = '\0';
    wg::exports::guarded(false, [&] {
        copy_out(wg::backslash_quoted(source ? source : ""), destination);
        return true;
    });
}

extern "C" void wg_increase_escape_function(const char *source, char *destination, int size)
{
    if (!destination || size <= 0)
        return;
    std::memset(destination, 0, static_cast<std::size_t>(size));
    wg::exports::guarded(false, [&] {
        copy_out(wg::increase_escaped_within(source ? source : "", static_cast<std::size_t>(size)),
                 destination);
        return true;
    });
}

extern "C" void escape_single_quote(const char *source, char *destination, size_t size)
{
    if (!destination || size == 0)
        return;
    *destination = '\0';
    wg::exports::guarded(false, [&] {
        copy_out(wg::escape_quotes_within(source ? source : "", size), destination);
        return true;
    });
}
