// rank_index.h - an ordered sequence of numbers reached by rank (the i-th
// live entry), where entries are appended at the end and deleted anywhere.
//
// Deleted entries leave a hole in their slot, so the slots of the others
// never move and deleting is cheap. A rank below the first hole is its own
// slot, which makes the usual walks O(1): reading in order after load, and
// deleting from the last rank down to the first (each hole lands above the
// ranks still to visit). Any other rank is found in O(log n) through a
// Fenwick tree of live counts, built the first time such a rank is asked
// for and kept from then on: a load, which only appends, never builds it.
// Holes are squeezed out once they outnumber the live entries, so memory
// stays proportional to what is live.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pod_vector.h"

namespace quci {

class RankIndex {
public:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);
    static constexpr std::uint32_t hole = 0xffffffffu;

    std::size_t size() const { return live_; }
    bool empty() const { return live_ == 0; }

    // Appends a live entry; returns its slot.
    std::size_t append(std::uint32_t entry)
    {
        slots_.push_back(entry);
        ++live_;
        if (!tree_.empty()) {
            const std::size_t position = slots_.size(); // 1-based in the tree
            // The new cell covers (position - lowbit, position]; all but the
            // new entry itself are counted by prefix sums already.
            const std::size_t covered_from = position - (position & (~position + 1));
            tree_.push_back(static_cast<std::uint32_t>(1 + prefix(position - 1) - prefix(covered_from)));
        }
        return slots_.size() - 1;
    }

    // The entry in a live slot.
    std::uint32_t slot(std::size_t index) const { return slots_[index]; }

    // Removes the entry of a live slot.
    void take(std::size_t index)
    {
        slots_[index] = hole;
        if (!tree_.empty())
            for (std::size_t position = index + 1; position <= tree_.size(); position += position & (~position + 1))
                --tree_[position - 1];
        --live_;
        if (index < first_hole_)
            first_hole_ = index;
    }

    // Slot of the live entry at a rank, npos when out of range.
    std::size_t slot_of_rank(std::size_t rank) const
    {
        if (rank >= live_)
            return npos;
        if (rank < first_hole_)
            return rank;
        if (tree_.empty())
            build_tree();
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
        std::size_t kept = 0;
        for (std::size_t index = 0; index < slots_.size(); ++index)
            if (slots_[index] != hole) {
                moved(slots_[index], kept);
                slots_[kept++] = slots_[index];
            }
        live_ = kept;
        while (slots_.size() > kept)
            slots_.pop_back();
        tree_.clear();
        first_hole_ = npos;
    }

    void clear()
    {
        slots_.clear();
        tree_.clear();
        live_ = 0;
        first_hole_ = npos;
    }

    // Room for `count` entries, and no more than is used once filled.
    void reserve(std::size_t count) { slots_.reserve(count); }
    void shrink_to_fit() { slots_.shrink_to_fit(); }

    // Visits live entries in order.
    template <typename Visit>
    void for_each(Visit visit) const
    {
        for (std::uint32_t entry : slots_)
            if (entry != hole)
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

    // Each cell i (1-based) counts the live slots in (i - lowbit(i), i].
    void build_tree() const
    {
        tree_.append(slots_.size(), 0);
        for (std::size_t position = 1; position <= slots_.size(); ++position) {
            tree_[position - 1] += slots_[position - 1] != hole ? 1 : 0;
            const std::size_t parent = position + (position & (~position + 1));
            if (parent <= slots_.size())
                tree_[parent - 1] += tree_[position - 1];
        }
    }

    PodVector<std::uint32_t> slots_;
    // Empty until a rank past the first hole is asked for.
    mutable PodVector<std::uint32_t> tree_;
    std::size_t live_ = 0;
    std::size_t first_hole_ = npos;
};

} // namespace quci
