// method_table.h - the module's methods for the suites, fuzz targets and
// benchmarks that go through them all: the table of wg_client_methods.h
// with each method's exported function. Needs no test framework.
#pragma once

#include <cstring>
#include <string_view>

#include "wg_client.h"

namespace testing_support {

using MethodFn = int (*)(json_t *params, json_t *result);

struct Method {
    const char *name;
    MethodFn call;
};

inline constexpr Method methods[] = {
#define SUPPORT_METHOD_ENTRY(name, subsystem, family) {#name, ::name},
    WG_CLIENT_METHODS(SUPPORT_METHOD_ENTRY)
#undef SUPPORT_METHOD_ENTRY
};

// The method's name in the table; "" for a function that is none of them.
inline const char *method_name(MethodFn call)
{
    for (const Method &method : methods)
        if (method.call == call)
            return method.name;
    return "";
}

// The method of that name; null for a name that is none of them.
inline MethodFn method_named(std::string_view name)
{
    for (const Method &method : methods)
        if (name == method.name)
            return method.call;
    return nullptr;
}

} // namespace testing_support
