// model_contents.h - what a package holds behind its sections: the texts,
// the option names and types by number, the shapes, the values, and the
// indexes. Included by model.h; nothing outside the model touches it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "pod_vector.h"
#include "rank_index.h"
#include "text_index.h"
#include "texts.h"

namespace quci {

// A value record whose `length` is this holds a list of items instead:
// `at` numbers it among the package's lists.
inline constexpr std::uint32_t list_marker = 0xffffffffu;

// The option names of a section, in order: entries `first` to `first +
// count` of the package's shape entries, each an option name's number
// times two, plus one for a list.
struct Shape {
    std::uint32_t first = 0;
    std::uint32_t count = 0;
};

// The options of a section that was edited, in a table of its own.
struct OwnOption {
    std::uint32_t word = 0;
    bool is_list = false;
    bool live = true;
    TextRef value;
};

struct OwnTable {
    static constexpr std::size_t index_threshold = 16;

    std::vector<OwnOption> options;
    std::size_t dead = 0;
    // Option name number -> position, made past index_threshold.
    std::unordered_map<std::uint32_t, std::uint32_t> index;
    bool indexed = false;
};

struct PackageContents {
    PackageContents();
    PackageContents(const PackageContents &) = delete;
    PackageContents &operator=(const PackageContents &) = delete;

    struct WordText {
        const PackageContents *contents;
        std::string_view operator()(std::uint32_t number) const;
    };
    struct TypeText {
        const PackageContents *contents;
        std::string_view operator()(std::uint32_t number) const;
    };
    struct SectionName {
        const PackageContents *contents;
        std::string_view operator()(std::uint32_t number) const;
    };

    struct Type {
        TextRef text;
        RankIndex sections;
        // The shape of the last section of this type read: the one the
        // next is likely to have.
        std::uint32_t last_shape = 0;
    };

    // --- texts
    std::string_view text(TextRef ref) const
    {
        const char *base = ref.is_own() ? own.data() : file.data();
        return {base + ref.offset(), ref.length};
    }
    // A place in the file for a view of its bytes, else a copy among the
    // own texts.
    TextRef keep(std::string_view text)
    {
        if (file.holds(text))
            return {static_cast<std::uint32_t>(text.data() - file.data()), static_cast<std::uint32_t>(text.size())};
        return keep_own(text, false);
    }
    // A copy among the own texts, with a NUL after it when `terminated`.
    TextRef keep_own(std::string_view text, bool terminated);
    // A section's name, among the own texts with a NUL after it: where.
    std::uint32_t keep_name(std::string_view name) { return keep_own(name, true).offset(); }
    std::string_view name_at(std::uint32_t at) const { return std::string_view(own.data() + at); }

    // --- option names and types
    std::uint32_t find_word(std::string_view name) const { return word_index.find(name); }
    std::uint32_t word_number(std::string_view name);
    std::string_view word(std::uint32_t number) const { return text(words[number]); }
    std::uint32_t find_type(std::string_view type) const;
    std::uint32_t type_number(std::string_view type);

    // --- shapes
    std::uint32_t intern_shape(const std::vector<std::uint32_t> &entries);
    // Position of an option name in a shape, or npos.
    std::size_t position_in_shape(std::uint32_t shape, std::uint32_t word) const;

    // --- values: a list's items, and adding one to a value record
    void add_item(TextRef &record, TextRef item);

    // --- sections, by number; never freed one by one
    // Room for a section, made into one when the section is.
    struct alignas(Section) SectionRoom {
        unsigned char bytes[sizeof(Section)];
    };
    static constexpr std::size_t chunk_bits = 8;
    Section &section(std::uint32_t number) const
    {
        SectionRoom &room = chunks[number >> chunk_bits][number & ((1u << chunk_bits) - 1)];
        return *std::launder(reinterpret_cast<Section *>(room.bytes));
    }
    std::uint32_t new_section();
    // The number of a live section: its entry in the order index.
    std::uint32_t number_of(const Section &section) const { return order.slot(section.order_slot_); }

    FileBytes file;
    PodVector<char> own;

    std::vector<TextRef> words;
    TextIndex<WordText> word_index;
    std::vector<Type> types;
    TextIndex<TypeText> type_index;
    // Types are looked up in runs: the last one found.
    mutable std::uint32_t last_type = TextIndex<TypeText>::none;

    std::vector<Shape> shapes; // shape 0: no options
    PodVector<std::uint32_t> shape_entries;
    std::unordered_multimap<std::uint64_t, std::uint32_t> shape_by_hash;
    // Positions of the option names of shapes too long to search.
    mutable std::unordered_map<std::uint32_t, std::unordered_map<std::uint32_t, std::uint32_t>> shape_positions;

    PodVector<TextRef> values;
    std::vector<std::vector<TextRef>> lists;
    std::vector<std::unique_ptr<OwnTable>> tables;

    std::vector<std::unique_ptr<SectionRoom[]>> chunks;
    std::uint32_t sections_stored = 0;
    RankIndex order;
    TextIndex<SectionName> by_name;
    // Sections made so far: the position of the next anonymous name.
    std::size_t sections_made = 0;
};

static_assert(sizeof(Section) <= 32, "a package holds many sections");
static_assert(std::is_trivially_destructible_v<Section>, "sections go with their chunk, unvisited");

inline std::string_view PackageContents::WordText::operator()(std::uint32_t number) const
{
    return contents->word(number);
}

inline std::string_view PackageContents::TypeText::operator()(std::uint32_t number) const
{
    return contents->text(contents->types[number].text);
}

inline std::string_view PackageContents::SectionName::operator()(std::uint32_t number) const
{
    return contents->name_at(contents->section(number).name_);
}

inline std::string_view Option::text_of(TextRef item) const
{
    return contents_->text(item);
}

inline std::string_view Section::type() const
{
    return contents_->text(contents_->types[type_].text);
}

inline std::string_view Section::name() const
{
    return contents_->name_at(name_);
}

template <typename Visit>
void OptionList::for_each(Visit visit) const
{
    if (section_->flags_ & Section::own_table_flag) {
        const OwnTable &table = *contents_->tables[section_->options_];
        for (std::size_t position = 0; position < table.options.size(); ++position)
            if (table.options[position].live)
                visit(option_at(position));
        return;
    }
    const std::size_t count = contents_->shapes[section_->options_].count;
    for (std::size_t position = 0; position < count; ++position)
        visit(option_at(position));
}

template <typename Visit>
void Package::for_each(Visit visit) const
{
    const PackageContents &contents = *contents_;
    contents.order.for_each([&](std::uint32_t number) { visit(contents.section(number)); });
}

template <typename Visit>
void Package::for_each_of_type(std::string_view type, Visit visit) const
{
    const PackageContents &contents = *contents_;
    const std::uint32_t typed = contents.find_type(type);
    if (typed != TextIndex<PackageContents::TypeText>::none)
        contents.types[typed].sections.for_each([&](std::uint32_t number) { visit(contents.section(number)); });
}

// Reading a file: the steps taken for nearly every option line.

inline bool Package::Reader::follows(std::uint32_t entry)
{
    if (following_ && count_ < predicted_count_ && predicted_entries_[count_] == entry)
        return true;
    stop_following();
    return false;
}

inline void Package::Reader::append_to_open(std::uint32_t entry, std::string_view value)
{
    PackageContents &contents = *package_.contents_;
    if (!following_) {
        entries_.push_back(entry);
        seen_words_ |= std::uint64_t{1} << ((entry >> 1) & 63);
    }
    ++count_;
    contents.values.push_back(contents.keep(value));
}

inline void Package::Reader::known_option(std::uint32_t entry, std::string_view value)
{
    if (follows(entry))
        append_to_open(entry, value);
    else
        add_to_open(entry, value);
}

} // namespace quci
