// identifiers.h - how new section numbers are chosen: a random draw for
// sections made one at a time, an upward count for imports. Both count and
// probe through the store, so a package that cannot be read ends the
// method (31) at its first read: no number is chosen over an empty view.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "frame/store.h"

namespace wg {

using Clock = std::time_t (*)(std::time_t *);

// What a random draw needs to know of the section kind.
struct DrawKind {
    const char *type_path;    // "wireguard.@peers"
    std::string_view prefix;  // "peer_"
    Width probe_width;        // the probe's read width
};

inline constexpr int draw_range = 10000;

// A free number in 1..10000, or nullopt when all are taken. The first number is
// rand() % 10000 + 1 after srand(count + now()); a taken number is followed
// by the next rand() (the generator is not seeded again), and after a few
// tries by the lowest free number, found in one pass over the sections.
std::optional<int> draw_number(Store &store, const DrawKind &kind, Clock now = &std::time);

DrawKind group_draw(Width probe_width = width::short_text);
DrawKind peer_draw(Width probe_width = width::short_text);
DrawKind rule_draw(Width probe_width = width::short_text);

// Peer numbers for a batch import: each next() raises the counter past
// every existing "peer_%d". The counter never goes back within a call.
class UpwardCount {
public:
    UpwardCount(Store &store, int start) : store_(store), counter_(start) {}
    // nullopt once the numbers no longer fit the five digits of a section name.
    std::optional<int> next();

private:
    Store &store_;
    int counter_;
};

} // namespace wg
