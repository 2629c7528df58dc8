// errors.cpp - error reporting into the result object.
#include "frame/errors.h"

#include "qx_utils.h"

namespace wg {

void report_error(json_t *result, Error error)
{
    const char *message = gen_err_msg(static_cast<int>(error));
    json_object_set_new(result, "err_msg", json_string(message ? message : ""));
    json_object_set_new(result, "err_code", json_integer(code_of(error)));
}

} // namespace wg
