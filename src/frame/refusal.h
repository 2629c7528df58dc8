// refusal.h - why something from outside (a file, a name, an archive) was
// not taken: one short sentence that an answer can show. A step answers an
// empty optional for what it accepts.
#pragma once

#include <optional>
#include <string>

namespace wg {

struct Refusal {
    std::string reason;
};

using Verdict = std::optional<Refusal>;

} // namespace wg
