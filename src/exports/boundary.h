// boundary.h - the one guard of the C boundary. No exception crosses into
// a caller: a failure inside an export gives the export's own failure
// result, and a method's error number is reported here and nowhere else.
#pragma once

#include <jansson.h>

#include "frame/answer.h"
#include "frame/errors.h"
#include "frame/params.h"
#include "frame/store.h"

namespace wg::exports {

template <class Result, class Body>
Result guarded(Result on_failure, Body &&body) noexcept
{
    try {
        return body();
    } catch (...) {
        return on_failure;
    }
}

// A method: the body reads the params and answers into the result; a
// failure is answered as its error number (a package that cannot be read
// as "could not be read", any other exception as "could not be saved"),
// and the method returns 0 on every path.
template <class Body>
int run_method(Body &&body, json_t *params, json_t *result) noexcept
{
    const Error error = guarded(Error::save_failed, [&] {
        try {
            const Params read(params);
            Answer answer(result);
            return body(read, answer);
        } catch (const PackageUnreadable &unreadable) {
            // Nothing answered from a package that cannot be read stands;
            // the detail names the file.
            if (result) {
                json_object_clear(result);
                Answer(result).text("err_detail", unreadable.detail());
            }
            return Error::read_failed;
        }
    });
    if (error != Error::none && result)
        report_error(result, error);
    return 0;
}

} // namespace wg::exports
