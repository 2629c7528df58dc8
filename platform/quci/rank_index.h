// rank_index.h - an ordered sequence of entries reached by rank (the i-th
// live entry), where entries are appended at the end and deleted anywhere.
//
// Deleted entries leave a hole in their slot, so the slots of the others
// never move and deleting is O(log n). A rank below the first hole is its
// own slot, which makes the usual walks O(1): reading in order after load,
// and deleting from the last rank down to the first (each hole lands above
// the ranks still to visit). Any other rank is found in O(log n) through a
// Fenwick tree of live counts. Holes are squeezed out once they outnumber
// the live entries, so memory stays proportional to what is live.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <utility>
#include <vector>

namespace quci {

template <typename Entry>
class RankIndex {
public:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    explicit RankIndex(std::pmr::memory_resource *resource) : slots_(resource), tree_(resource) {}

    std::size_t size() const { return live_; }
    bool empty() const { return live_ == 0; }

    // Appends a live entry (one that converts to true); returns its slot.
    std::size_t append(Entry entry)
    {
        slots_.push_back(std::move(entry));
        const std::size_t position = slots_.size(); // 1-based in the tree
        // The new tree cell covers (position - lowbit, position]; all but the
        // new entry itself are already counted by prefix sums.
        const std::size_t covered_from = position - (position & (~position + 1));
        tree_.push_back(1 + prefix(position - 1) - prefix(covered_from));
        ++live_;
        return position - 1;
    }

    // The entry in a live slot.
    Entry &slot(std::size_t index) { return slots_[index]; }
    const Entry &slot(std::size_t index) const { return slots_[index]; }

    // Removes the entry of a live slot and returns it.
    Entry take(std::size_t index)
    {
        Entry entry = std::move(slots_[index]);
        slots_[index] = Entry{};
        for (std::size_t position = index + 1; position <= tree_.size();
             position += position & (~position + 1))
            --tree_[position - 1];
        --live_;
        if (index < first_hole_)
            first_hole_ = index;
        return entry;
    }

    // Slot of the live entry at a rank, npos when out of range.
    std::size_t slot_of_rank(std::size_t rank) const
    {
        if (rank >= live_)
            return npos;
        if (rank < first_hole_)
            return rank;
        std::size_t position = 0;
        std::size_t remaining = rank + 1;
        std::size_t step = 1;
        while (step * 2 <= tree_.size())
            step *= 2;
        for (; step > 0; step /= 2) {
            const std::size_t next = position + step;
            if (next <= tree_.size() && tree_[next - 1] < remaining) {
                position = next;
                remaining -= tree_[next - 1];
            }
        }
        return position; // 0-based slot of the (rank+1)-th live entry
    }

    // Worth squeezing: more holes than live entries, and enough to matter.
    bool should_compact() const
    {
        const std::size_t holes = slots_.size() - live_;
        return holes > 32 && holes > live_;
    }

    // Squeezes out holes; moved(entry, new_slot) is told every live entry's
    // new slot.
    template <typename Moved>
    void compact(Moved moved)
    {
        std::pmr::vector<Entry> live_slots(slots_.get_allocator());
        live_slots.reserve(live_);
        for (Entry &entry : slots_)
            if (entry) {
                moved(entry, live_slots.size());
                live_slots.push_back(std::move(entry));
            }
        clear();
        for (Entry &entry : live_slots)
            append(std::move(entry));
    }

    void clear()
    {
        slots_.clear();
        tree_.clear();
        live_ = 0;
        first_hole_ = npos;
    }

    // Visits live entries in order.
    template <typename Visit>
    void for_each(Visit visit) const
    {
        for (const Entry &entry : slots_)
            if (entry)
                visit(entry);
    }

private:
    // Live entries in slots [0, count).
    std::size_t prefix(std::size_t count) const
    {
        std::size_t sum = 0;
        for (std::size_t position = count; position > 0; position -= position & (~position + 1))
            sum += tree_[position - 1];
        return sum;
    }

    std::pmr::vector<Entry> slots_;
    std::pmr::vector<std::uint32_t> tree_;
    std::size_t live_ = 0;
    std::size_t first_hole_ = npos;
};

} // namespace quci
