// batch.h - the command lines of `quci batch`, read from its input with the
// quoting of UCI files: one command per line (a quoted word may span
// lines), '#' comments and blank lines skipped, ';' between commands.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quci::cli {

using Arguments = std::vector<std::string>;

// The commands in order, or null and why when the input cannot be read.
std::optional<std::vector<Arguments>> batch_commands(std::string_view input, std::string &problem);

} // namespace quci::cli
