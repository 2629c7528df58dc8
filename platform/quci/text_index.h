// text_index.h - numbers found by a text (section names, option names,
// types), in an open-addressing table of 4-byte slots: the text itself
// stays wherever its owner keeps it and is reached through the number.
// The numbers are dense (0, 1, 2, ...), and each one's hash is kept by its
// number, so a probe compares texts only where the hashes agree and the
// table grows without reading a text again: texts are scattered over the
// package, and every look at one is a likely cache miss.
// Linear probing, at most half full, and deletion by shifting the entries
// after it back, so no tombstones pile up through edits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "pod_vector.h"

namespace quci {

// A hash of a short text, a word at a time, in 64 bits.
inline std::uint64_t wide_text_hash(std::string_view text)
{
    std::uint64_t hash = 0x9e3779b97f4a7c15ULL ^ text.size();
    const char *at = text.data();
    const std::size_t size = text.size();
    std::uint64_t tail = 0;
    if (size >= 8) {
        std::size_t done = 0;
        for (; done + 8 <= size; done += 8) {
            std::uint64_t word;
            std::memcpy(&word, at + done, 8);
            hash = (hash ^ word) * 0xff51afd7ed558ccdULL;
            hash ^= hash >> 29;
        }
        // What is left, in the last eight bytes (overlapping those before).
        if (done < size)
            std::memcpy(&tail, at + size - 8, 8);
    } else {
        for (std::size_t place = 0; place < size; ++place)
            tail |= std::uint64_t{static_cast<unsigned char>(at[place])} << (8 * place);
    }
    // Murmur's finalizer, so every byte reaches every bit (the tail's last
    // bytes, where names differ most, sit in its high bits).
    hash ^= tail;
    hash = (hash ^ (hash >> 33)) * 0xff51afd7ed558ccdULL;
    hash = (hash ^ (hash >> 33)) * 0xc4ceb9fe1a85ec53ULL;
    return hash ^ (hash >> 33);
}

// The same in the 32 bits a table of numbers keeps.
inline std::uint32_t text_hash(std::string_view text)
{
    return static_cast<std::uint32_t>(wide_text_hash(text));
}

// TextOf: std::string_view(std::uint32_t number), the text a number stands for.
template <typename TextOf>
class TextIndex {
public:
    static constexpr std::uint32_t none = 0xffffffffu;

    explicit TextIndex(TextOf text_of) : text_of_(text_of) {}

    std::size_t size() const { return used_; }

    std::uint32_t find(std::string_view text) const
    {
        if (slots_.empty())
            return none;
        const std::uint32_t hash = text_hash(text);
        for (std::size_t at = hash & mask();; at = (at + 1) & mask()) {
            const std::uint32_t number = slots_[at];
            if (number == none || (hashes_[number] == hash && text_of_(number) == text))
                return number;
        }
    }

    // The number must not be in the index, nor its text.
    void insert(std::uint32_t number)
    {
        const std::uint32_t hash = hash_number(number);
        if ((used_ + 1) * 2 > slots_.size())
            grow(slots_.empty() ? 16 : slots_.size() * 2);
        place(number, hash);
        ++used_;
    }

    // The hash of a number's text, taken ahead while the text is at hand,
    // for insert_noted to use.
    void note_hash(std::uint32_t number, std::string_view text)
    {
        if (number >= hashes_.size())
            hashes_.append(number + 1 - hashes_.size(), 0);
        hashes_[number] = text_hash(text);
    }

    // The same as insert for a number whose hash note_hash took, and whose
    // text may be there already: then nothing is put in, and false.
    bool insert_noted(std::uint32_t number)
    {
        const std::uint32_t hash = hashes_[number];
        if ((used_ + 1) * 2 > slots_.size())
            grow(slots_.empty() ? 16 : slots_.size() * 2);
        const std::string_view text = text_of_(number);
        std::size_t at = hash & mask();
        for (; slots_[at] != none; at = (at + 1) & mask())
            if (hashes_[slots_[at]] == hash && text_of_(slots_[at]) == text)
                return false;
        slots_[at] = number;
        ++used_;
        return true;
    }

    // Room for `count` entries in all without growing.
    void reserve(std::size_t count)
    {
        std::size_t slots = 16;
        while (slots < count * 2)
            slots *= 2;
        if (slots > slots_.size())
            grow(slots);
    }

    // Removes the entry of a text; false when there is none.
    bool erase(std::string_view text)
    {
        if (slots_.empty())
            return false;
        const std::uint32_t hash = text_hash(text);
        std::size_t at = hash & mask();
        for (;; at = (at + 1) & mask()) {
            const std::uint32_t number = slots_[at];
            if (number == none)
                return false;
            if (hashes_[number] == hash && text_of_(number) == text)
                break;
        }
        // Entries after the hole that could not sit at their own place move
        // back into it, so every entry stays reachable from its place.
        std::size_t hole = at;
        for (std::size_t next = (hole + 1) & mask(); slots_[next] != none; next = (next + 1) & mask()) {
            const std::size_t home = hashes_[slots_[next]] & mask();
            if (((next - home) & mask()) >= ((next - hole) & mask())) {
                slots_[hole] = slots_[next];
                hole = next;
            }
        }
        slots_[hole] = none;
        --used_;
        return true;
    }

    void clear()
    {
        slots_.assign(slots_.size(), none);
        used_ = 0;
    }

    // Gives back the room the hashes grew into.
    void shrink_to_fit() { hashes_.shrink_to_fit(); }

private:
    std::size_t mask() const { return slots_.size() - 1; }

    std::uint32_t hash_number(std::uint32_t number)
    {
        if (number >= hashes_.size())
            hashes_.append(number + 1 - hashes_.size(), 0);
        return hashes_[number] = text_hash(text_of_(number));
    }

    void place(std::uint32_t number, std::uint32_t hash)
    {
        std::size_t at = hash & mask();
        while (slots_[at] != none)
            at = (at + 1) & mask();
        slots_[at] = number;
    }

    void grow(std::size_t slots)
    {
        std::vector<std::uint32_t> old(slots, none);
        old.swap(slots_);
        for (std::uint32_t number : old)
            if (number != none)
                place(number, hashes_[number]);
    }

    TextOf text_of_;
    std::vector<std::uint32_t> slots_;
    // By number: the hash of its text when it was put in.
    PodVector<std::uint32_t> hashes_;
    std::size_t used_ = 0;
};

} // namespace quci
