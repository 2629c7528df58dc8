// append.h - adding UCI text to the end of a package file in place, as
// scripts do with `cat >>`, under the same lock as a commit.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "model.h"
#include "store.h"

namespace quci {

// What must come between a package's text and text appended to it so the
// appended text starts a line of its own, however the file ends: "" when
// it ends a line, "\n" when it does not, and one more "\n" when its last
// line leaves a join open (a final backslash, or a NUL byte, which joins
// the next line on).
std::string_view separator_before_append(std::string_view content);

// Under the package's lock: checks that the file reads, and that it reads
// with the text after it (so an append never makes a package unreadable),
// then appends the separator and the text, fsynced; a failed or short
// write is cut back off. `appended`: the package as it now reads.
Status append_to_package(const std::string &file, std::string_view package, std::string_view text,
                         const WriteSettings &settings, std::optional<Package> &appended, std::string &problem);

} // namespace quci
