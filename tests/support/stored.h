// stored.h - reading a value back through the module's own store handle,
// whole, as the module would find it.
#pragma once

#include <string>

namespace testing_support {

// An option, or a section's type, at a dotted path ("" when missing).
std::string stored(const std::string &path);

} // namespace testing_support
