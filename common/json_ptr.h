// json_ptr.h - a jansson value owned by one place and released with it.
#pragma once

#include <memory>

#include <jansson.h>

namespace common {

struct JsonRelease {
    void operator()(json_t *value) const { json_decref(value); }
};
using JsonPtr = std::unique_ptr<json_t, JsonRelease>;

} // namespace common
