// model.h - a loaded package: its sections in file order, each with its
// options and lists. Sections are indexed by name and by type, so a name
// lookup and `@type[i]` are O(1) after load (see rank_index.h for deletes).
//
// All texts are views of copies in the package's arena (arena.h), made on
// load or edit; they stay valid as long as the package. What an edit or a
// delete replaces stays in the arena too, until the package is loaded anew
// (after a commit) or its handle is freed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <memory_resource>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "arena.h"
#include "rank_index.h"

namespace quci {

struct Option {
    std::string_view name;
    bool is_list = false;
    bool live = true;
    // The option's value, or the list's first item, kept inline since most
    // options have one; a list's further items, made on the first of them.
    std::string_view value;
    std::pmr::vector<std::string_view> *more_items = nullptr;

    std::size_t extra_items() const { return more_items ? more_items->size() : 0; }
    template <typename Visit>
    void for_each_value(Visit visit) const
    {
        visit(value);
        if (more_items)
            for (std::string_view item : *more_items)
                visit(item);
    }
    // A list's items joined by single blanks, or the option's value.
    std::string joined() const;
};

// The options of one section in their order. Small sections are searched
// in place; large ones get a name index so no load or edit is quadratic.
class OptionTable {
public:
    explicit OptionTable(Arena &arena) : arena_(&arena), options_(arena.resource()) {}

    const Option *find(std::string_view name) const;

    // Sets a plain option (a list of that name becomes the option, in
    // place). Returns whether anything changed.
    bool set(std::string_view name, std::string_view value);
    // Appends a list item; a plain option of that name becomes a list that
    // starts with its old value.
    void add_list_item(std::string_view name, std::string_view item);
    // Returns whether there was such an option.
    bool erase(std::string_view name);
    // Renames an option in place; the caller has checked that `to` is free.
    bool rename(std::string_view from, std::string_view to);
    // Removes every item of a list equal to `item`; a list left without
    // items is gone. A plain option is left alone.
    bool remove_items(std::string_view name, std::string_view item);
    // Removes the list item at `position` if it still is `item`, else the
    // first item equal to it.
    bool remove_item(std::string_view name, std::size_t position, std::string_view item);

    std::size_t size() const { return options_.size() - dead_; }

    template <typename Visit>
    void for_each(Visit visit) const
    {
        for (const Option &option : options_)
            if (option.live)
                visit(option);
    }

private:
    using NameIndex = std::pmr::unordered_map<std::string_view, std::size_t>;
    static constexpr std::size_t index_threshold = 16;

    std::size_t position_of(std::string_view name) const;
    Option &append(std::string_view name);
    void rebuild_index();
    // Drops the list item at `drop`; true when that was the last one and the
    // option is gone (and `option` no longer valid).
    bool drop_item(Option &option, std::size_t drop);

    Arena *arena_;
    std::pmr::vector<Option> options_;
    std::size_t dead_ = 0;
    NameIndex *index_ = nullptr; // made past index_threshold
};

struct Section {
    explicit Section(Arena &arena) : options(arena) {}

    std::string_view type;
    // NUL-terminated (the C interface hands it out as a C string).
    std::string_view name;
    bool anonymous = false;
    // An anonymous section whose cfgXXYYYY name was taken by a named
    // section, so it carries another (see Package::add_anonymous).
    bool name_moved = false;
    OptionTable options;

    // Where the package's indexes keep it.
    std::size_t order_slot = 0;
    std::size_t type_slot = 0;
};

// Content identity of a section: its type and options, not its name or
// place. Anonymous sections have no lasting name, so a change to one is
// matched to the file by this (see changes.cpp).
std::uint64_t fingerprint(const Section &section);

struct TransparentHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

class Package {
public:
    // `size_hint`: about how many bytes of text the package is made from.
    explicit Package(std::string name, std::size_t size_hint = 0);
    Package(Package &&) noexcept;
    Package &operator=(Package &&) noexcept;
    ~Package();

    const std::string &name() const { return name_; }
    Arena &arena() { return contents_->arena; }

    Section *find(std::string_view section_name) const;
    // The section at an index among sections of a type (all sections when
    // the type is empty); negative indexes count from the end.
    Section *at(std::string_view type, long index) const;
    std::size_t count(std::string_view type) const;
    std::size_t count() const { return contents_->order.size(); }

    // The caller has checked that no section holds the name.
    Section &add_named(std::string_view type, std::string_view section_name);
    // An anonymous section, named "cfgXXYYYY" at once from the count of
    // sections made so far, as uci names them. Where a named section holds
    // that name, the new one takes the next free YYYY instead (uci would
    // give both one name, and a lookup by it would reach only the first).
    Section &add_anonymous(std::string_view type);
    // What a `config TYPE NAME` line of a file means: the section of that
    // name, which its options merge into, or a new one. A section of
    // another type there is an error (null). That includes an anonymous
    // section whose made name it is, as with uci; one that carries a moved
    // name makes way.
    Section *section_named_in_file(std::string_view type, std::string_view section_name);
    void erase(Section &section);
    // Every section goes.
    void clear();
    // Changes a section's type; false when it has that type already.
    bool set_type(Section &section, std::string_view type);
    // Names a section (an anonymous one becomes named); the caller has
    // made the name free.
    void rename(Section &section, std::string_view section_name);
    // Moves a section to a position among all sections (past the end: the
    // last); false when it stands there already.
    bool move(Section &section, std::size_t position);
    // Gives an anonymous section another free name (the next free YYYY),
    // so a named section can take its current one.
    void rename_anonymous(Section &section);

    template <typename Visit>
    void for_each(Visit visit) const
    {
        contents_->order.for_each([&](Section *section) { visit(*section); });
    }
    template <typename Visit>
    void for_each_of_type(std::string_view type, Visit visit) const
    {
        auto typed = contents_->by_type.find(type);
        if (typed != contents_->by_type.end())
            typed->second.for_each([&](Section *section) { visit(*section); });
    }

private:
    using TypeIndex = RankIndex<Section *>;

    struct Contents {
        explicit Contents(std::size_t first_block)
            : arena(first_block), order(arena.resource()), by_type(arena.resource()), by_name(arena.resource())
        {
        }

        // First, so it is freed last: everything below lives in it. Sections
        // and their options are never destroyed one by one (see arena.h).
        Arena arena;
        RankIndex<Section *> order;
        // Keys view the type of the first section of that type; all sections
        // of the type share that one text.
        std::pmr::unordered_map<std::string_view, TypeIndex> by_type;
        std::pmr::unordered_map<std::string_view, Section *> by_name;
        // Sections of one type tend to come in runs: the last type looked up.
        std::string_view last_type;
        TypeIndex *last_type_index = nullptr;
        // Sections made so far: the position of the next anonymous name.
        std::size_t sections_made = 0;
    };

    Section &insert(Section *section);
    TypeIndex &type_index(std::string_view type);
    // The name an anonymous section at `position` gets; `moved` tells
    // whether it is not the first choice.
    std::string_view free_anonymous_name(std::size_t position, std::string_view type, bool &moved) const;
    void compact_if_worth_it(TypeIndex &typed);
    // Builds the indexes anew for sections in this order (after a move or a
    // type change, which are rare: O(n) is fine).
    void reindex(const std::vector<Section *> &in_order);

    std::string name_;
    // Everything else lives in the arena, and moves with one pointer.
    std::unique_ptr<Contents> contents_;
};

// Same type, name (unless anonymous) and options in the same order.
bool same_content(const Section &left, const Section &right);
// Same sections in the same order with the same content; names of anonymous
// sections are not compared (they are made on every load).
bool same_content(const Package &left, const Package &right);

// A digest of what same_content compares: differing digests mean differing
// content; equal ones are confirmed with same_content.
std::uint64_t content_digest(const Package &package);

} // namespace quci
