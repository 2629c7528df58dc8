// model.h - a loaded package: its sections in file order, each with its
// options and lists. Sections are indexed by name and by type, so a name
// lookup and `@type[i]` are O(1) after load (see rank_index.h for deletes).
//
// A package is mostly its file: texts are places in the file's bytes where
// they stand there as they read, and only what does not (escapes, edits,
// the names the store hands out) is copied into the package's own texts
// (texts.h). Sections of one type tend to have the same options in the
// same order, so a section read from a file holds only its values, 8 bytes
// each, and shares the sequence of its option names (its shape) with the
// sections like it. The first edit of a section gives it a table of its own.
//
// Texts seen through the model stay valid until the package changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "texts.h"

namespace quci {

struct OwnTable;
struct PackageContents;
class Package;

// One option of a section as it stands: a plain option or a list.
struct Option {
    std::string_view name;
    bool is_list = false;
    // The option's value, or the list's first item.
    std::string_view value;

    // A list's items past the first.
    std::size_t extra_items() const { return items_ ? items_->size() - 1 : 0; }
    // The value at a place among them, 0 the first (the option's value).
    std::string_view item(std::size_t place) const { return items_ ? text_of((*items_)[place]) : value; }
    template <typename Visit>
    void for_each_value(Visit visit) const
    {
        for (std::size_t place = 0; place <= extra_items(); ++place)
            visit(item(place));
    }
    // A list's items joined by single blanks, or the option's value.
    std::string joined() const;
    void append_joined(std::string &out) const;

private:
    friend class OptionList;
    std::string_view text_of(TextRef item) const;

    // A list of more than one item: all of them, in the package's texts.
    const std::vector<TextRef> *items_ = nullptr;
    const PackageContents *contents_ = nullptr;
};

class Section;

// The options of one section, read.
class OptionList {
public:
    std::optional<Option> find(std::string_view name) const;
    std::size_t size() const;
    template <typename Visit>
    void for_each(Visit visit) const;
    // The same options with the same values in the same order.
    bool same_as(const OptionList &other) const;

protected:
    OptionList(PackageContents &contents, const Section &section) : contents_(&contents), section_(&section) {}
    friend class Section;

    // Places of options, the removed ones of an edited section included.
    std::size_t slot_count() const;
    bool live_at(std::size_t position) const;
    Option option_at(std::size_t position) const;

    PackageContents *contents_;
    const Section *section_;
};

// The options of one section, to change. Large sections get a name index,
// so no edit is quadratic.
class OptionTable : public OptionList {
public:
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

private:
    OptionTable(PackageContents &contents, Section &section) : OptionList(contents, section) {}
    friend class Section;

    // The section's own table, made from its shape on first use.
    OwnTable &table();
    // The place of a named option in that table (`own` set to it), or npos.
    std::size_t own_position(std::string_view name, OwnTable *&own);
    void drop_item(OwnTable &table, std::size_t position, std::size_t item);
};

class Section {
public:
    std::string_view type() const;
    // NUL-terminated (the C interface hands it out as a C string).
    std::string_view name() const;
    bool anonymous() const { return (flags_ & anonymous_flag) != 0; }
    // An anonymous section whose cfgXXYYYY name was taken by a named
    // section, so it carries another (see Package::add_anonymous).
    bool name_moved() const { return (flags_ & name_moved_flag) != 0; }

    OptionList options() const { return OptionList(*contents_, *this); }
    OptionTable options() { return OptionTable(*contents_, *this); }

private:
    friend class Package;
    friend class OptionList;
    friend class OptionTable;
    friend struct PackageContents;

    static constexpr std::uint32_t anonymous_flag = 1;
    static constexpr std::uint32_t name_moved_flag = 2;
    static constexpr std::uint32_t own_table_flag = 4; // `options_` numbers a table, not a shape

    // A package holds many sections, so each is kept in 32 bytes.
    PackageContents *contents_ = nullptr;
    std::uint32_t name_ = 0;        // where its name is among the own texts
    std::uint32_t type_ : 29 = 0;   // its type's number
    std::uint32_t flags_ : 3 = 0;
    std::uint32_t options_ = 0;     // its shape, or its own table
    std::uint32_t first_value_ = 0; // with a shape: where its values start
    std::uint32_t order_slot_ = 0;  // where the package's indexes keep it
    std::uint32_t type_slot_ = 0;
};

struct TransparentHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

// Content identity of a section: its type and options, not its name or
// place. Anonymous sections have no lasting name, so a change to one is
// matched to the file by this (see changes.cpp).
std::uint64_t fingerprint(const Section &section);

class Package {
public:
    explicit Package(std::string name);
    // A package read from these bytes; the model views them.
    Package(std::string name, FileBytes bytes);
    Package(Package &&) noexcept;
    Package &operator=(Package &&) noexcept;
    ~Package();

    const std::string &name() const { return name_; }
    // The bytes the package was read from ("" for one made otherwise).
    std::string_view file_bytes() const;

    Section *find(std::string_view section_name) const;
    // The section at an index among sections of a type (all sections when
    // the type is empty); negative indexes count from the end.
    Section *at(std::string_view type, long index) const;
    std::size_t count(std::string_view type) const;
    std::size_t count() const;

    // The caller has checked that no section holds the name.
    Section &add_named(std::string_view type, std::string_view section_name);
    // An anonymous section, named "cfgXXYYYY" at once from the count of
    // sections made so far, as uci names them. Where a named section holds
    // that name, the new one takes the next free YYYY instead (uci would
    // give both one name, and a lookup by it would reach only the first).
    Section &add_anonymous(std::string_view type);
    // What a `config TYPE NAME` line of a file means: the section of that
    // name, which its options merge into, or a new one. A section of
    // another type there is an error (null, and nothing changed). That
    // includes an anonymous section whose made name it is, as with uci; one
    // that carries a moved name makes way.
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
    void for_each(Visit visit) const;
    template <typename Visit>
    void for_each_of_type(std::string_view type, Visit visit) const;

    // Builds a package from the commands of its file, in file order: each
    // section's options go straight into place, its shape is shared with
    // the section like it before, and nothing is searched twice.
    class Reader {
    public:
        // How a `config` line finds the section of its name before it: at
        // once, or for all sections together when the reading ends, which
        // is much faster (no lookup waits on memory while the file streams
        // through) and right whenever no name comes twice; finish() says
        // whether one did, and the file must then be read again the first
        // way, which merges and refuses as uci does.
        enum class Names { looked_up, indexed_at_end };

        Reader(Package &package, Names names);
        Reader(const Reader &) = delete;
        Reader &operator=(const Reader &) = delete;

        // A `config` line (see section_named_in_file, add_anonymous); null
        // on a conflict, and nothing changed. The section read into next.
        Section *config(std::string_view type, std::string_view section_name);
        // The same for a type known by its number.
        Section *config_of_type(std::uint32_t type, std::string_view section_name);
        bool has_section() const { return current_ != nullptr; }
        // An option or list line of the current section.
        void option(std::string_view name, std::string_view value, bool is_list);

        // The newest section, while it is the one read into: its type's
        // number, how many options it has so far, and the option name's
        // number (times two, plus one for a list) at a place among them.
        bool reading_newest() const { return current_ && current_ == open_; }
        std::uint32_t newest_type() const { return open_type_; }
        std::size_t newest_count() const { return count_; }
        std::uint32_t newest_entry(std::size_t position) const
        {
            return following_ ? predicted_entries_[position] : entries_[position];
        }
        // An option or list line of the newest section, its name given as
        // such a number.
        void known_option(std::uint32_t entry, std::string_view value);
        // Ends the reading: the last section takes its shape, and the arrays
        // are cut to their use. False when a name was found twice in the
        // index built at the end.
        bool finish();

    private:
        void close_open_section();
        // The section just made is the open one.
        void open_newest();
        // Whether the open section's next option is the one the section of
        // its type before had there; once it is not, it no longer follows.
        bool follows(std::uint32_t entry);
        // From now on the open section's shape is its own: spelled out.
        void stop_following();
        void append_to_open(std::uint32_t entry, std::string_view value);
        // Adds an option to the open section, or merges it into one of its name.
        void add_to_open(std::uint32_t entry, std::string_view value);

        Package &package_;
        Names names_;
        Section *current_ = nullptr;
        // The section last made, whose values are the last ones: read
        // into without a table of its own.
        Section *open_ = nullptr;
        std::size_t count_ = 0;              // its options so far
        // Its shape so far, spelled out once it no longer follows the one
        // predicted (until then, that one's first count_ entries).
        std::vector<std::uint32_t> entries_;
        std::uint64_t seen_words_ = 0; // a filter of the words in entries_
        std::uint32_t open_type_ = 0;
        // The shape of the section of its type before it (its entries
        // and count), while the open one follows it exactly.
        std::uint32_t predicted_ = 0;
        const std::uint32_t *predicted_entries_ = nullptr;
        std::size_t predicted_count_ = 0;
        bool following_ = false;
    };

    // Gives up the bytes it was read from, and with them the package.
    FileBytes take_file_bytes();

private:
    // `name`: where the name is among the own texts.
    Section &make_section(std::string_view type, std::uint32_t name, std::uint32_t flags);
    Section &make_section(std::uint32_t type, std::uint32_t name, std::uint32_t flags);
    // The name an anonymous section at `position` gets; `moved` tells
    // whether it is not the first choice.
    std::uint32_t free_anonymous_name(std::size_t position, std::string_view type, bool &moved) const;
    // Builds the indexes anew for sections in this order (after a move or a
    // type change, which are rare: O(n) is fine).
    void reindex(const std::vector<std::uint32_t> &in_order);
    // The sections' numbers in order.
    std::vector<std::uint32_t> numbers_in_order() const;

    std::string name_;
    // Everything else; sections point at it, so it moves with one pointer.
    std::unique_ptr<PackageContents> contents_;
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

#include "model_contents.h"
