// json_ptr.h - the host's name for the one JSON holder of common/.
#pragma once

#include "common/json_ptr.h"

namespace host {

using common::JsonPtr;

} // namespace host
