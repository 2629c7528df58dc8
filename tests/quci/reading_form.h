// reading_form.h - all a reading of a text comes to, as one text: the
// error it is refused with, or every section with its name, whether that
// name is made up (and moved), its type and its options in order. Two
// readings of a text are the same when their forms are equal. No test
// framework: the fuzz targets use it too.
#pragma once

#include <string>
#include <string_view>

#include "quci/parser.h"

namespace quci_test {

std::string reading_form(std::string_view text, quci::Reading reading);

} // namespace quci_test
