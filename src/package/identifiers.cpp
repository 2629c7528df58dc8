// identifiers.cpp - the random draw and the upward count.
#include "package/identifiers.h"

#include <cstdlib>
#include <vector>

#include "package/layout.h"

namespace wg {
namespace {

// Taken numbers get a few more draws before the walk: a package with a
// few hundred sections almost never needs it, a crowded one gets its free
// number at once instead of spinning on the clock.
constexpr int draws_before_walk = 8;
constexpr int largest_section_number = 99999;

std::optional<int> lowest_free_number(Store &store, const DrawKind &kind)
{
    std::vector<bool> taken(draw_range + 1, false);
    const int sections = store.count(kind.type_path);
    for (int index = 0; index < sections; ++index) {
        const std::string name = store.section_name(kind.type_path, index);
        if (layout::section_number_text(name, kind.prefix).empty())
            continue;
        const int number = layout::section_number(name, kind.prefix);
        if (number >= 1 && number <= draw_range)
            taken[static_cast<std::size_t>(number)] = true;
    }
    for (int number = 1; number <= draw_range; ++number) {
        // The walk knows the numbers of sections of this type; the probe
        // also catches a section of that name with another type.
        if (!taken[static_cast<std::size_t>(number)] &&
            store.get(layout::section_path(std::string(kind.prefix) + std::to_string(number)),
                      kind.probe_width).empty())
            return number;
    }
    return std::nullopt;
}

} // namespace

DrawKind group_draw(Width probe_width) { return {layout::groups_path, layout::group_prefix, probe_width}; }
DrawKind peer_draw(Width probe_width) { return {layout::peers_path, layout::peer_prefix, probe_width}; }
DrawKind rule_draw(Width probe_width) { return {layout::rules_path, layout::rule_prefix, probe_width}; }

std::optional<int> draw_number(Store &store, const DrawKind &kind, Clock now)
{
    const int count = store.count(kind.type_path);
    std::srand(static_cast<unsigned>(count + now(nullptr)));
    for (int attempt = 0; attempt < draws_before_walk; ++attempt) {
        const int number = std::rand() % draw_range + 1;
        const std::string probe =
            layout::section_path(std::string(kind.prefix) + std::to_string(number));
        if (store.get(probe, kind.probe_width).empty())
            return number;
    }
    return lowest_free_number(store, kind);
}

std::optional<int> UpwardCount::next()
{
    do {
        if (counter_ >= largest_section_number)
            return std::nullopt;
        ++counter_;
    } while (!store_.get(layout::section_path(layout::peer_section(counter_)), width::text).empty());
    return counter_;
}

} // namespace wg
