// method.h - the frame every exported method runs in: the body returns an
// error number (0 for success), which is reported at this one place; no
// exception ever crosses into the host.
#pragma once

#include <exception>
#include <new>

#include "frame/errors.h"

namespace wg {

template <class Body>
int run_method(json_t *result, Body &&body) noexcept
{
    int n = err::none;
    try {
        n = body();
    } catch (const std::bad_alloc &) {
        n = err::save_failed;
    } catch (...) {
        n = err::save_failed;
    }
    if (n != err::none && result)
        report_error(result, n);
    return 0;
}

} // namespace wg
