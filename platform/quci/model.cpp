// model.cpp - options, sections and the package with its indexes.
#include "model.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "names.h"

namespace quci {

namespace {

// What the name indexes return when they hold no such text, and so no real word, type or section
// may ever get this number.
constexpr std::uint32_t none = 0xffffffffu;
// The same answer for positions: an option that is in neither the shape nor the table searched.
constexpr std::size_t npos = static_cast<std::size_t>(-1);

// Shapes of at most this many options are searched; longer ones indexed.
constexpr std::size_t shape_search_limit = 16;

// An entry packs an option's word number above a lowest bit that says whether it is a list, so one
// integer compare checks both. Word 5 gives entry 10 as a plain option and 11 as a list; shifting
// either back gives 5.
std::uint32_t entry_word(std::uint32_t entry)
{
    return entry >> 1;
}

bool entry_is_list(std::uint32_t entry)
{
    return (entry & 1) != 0;
}

std::uint32_t make_entry(std::uint32_t word, bool is_list)
{
    return word << 1 | (is_list ? 1 : 0);
}

} // namespace

// --- PackageContents -----------------------------------------------------------

PackageContents::PackageContents()
    : word_index(WordText{this}), type_index(TypeText{this}), by_name(SectionName{this})
{
    // Number 0 must be the empty shape: intern_shape returns 0 for no entries without a search,
    // and make_section gives it to a section that has no options yet.
    shapes.push_back({}); // shape 0: no options
}

// Appends the text to the package's own buffer and returns its offset there, marked with own_bit.
// The offset stays good when the buffer moves; a string_view into it does not.
TextRef PackageContents::keep_own(std::string_view text, bool terminated)
{
    if (!text.empty() && text.data() >= own.data() && text.data() < own.data() + own.size()) {
        // A text of these very texts, which may move as they grow.
        const std::string copy(text);
        // The copy lies outside the buffer, so this second call takes the other path and the
        // recursion is one level deep.
        return keep_own(copy, terminated);
    }
    const std::size_t at = own.size();
    // The one extra byte is room for the terminator, counted whether or not it is asked for. The
    // sum is compared with what is left rather than added to the offset, so the check itself does
    // not overflow.
    if (text.size() + 1 > max_package_bytes - at)
        throw std::length_error("the package's texts outgrow their offsets");
    own.append(text.data(), text.size());
    if (terminated)
        own.push_back('\0');
    // The length leaves out the terminator, so a kept text compares equal to the text passed in.
    return {static_cast<std::uint32_t>(at) | TextRef::own_bit, static_cast<std::uint32_t>(text.size())};
}

// Finds the number of an option name, or gives it the next one. The word is stored before its
// number goes into the index, because the index is handed a bare number and has to read the text
// back through it.
std::uint32_t PackageContents::word_number(std::string_view name)
{
    const std::uint32_t found = word_index.find(name);
    if (found != none)
        return found;
    words.push_back(keep(name));
    word_index.insert(static_cast<std::uint32_t>(words.size() - 1));
    return static_cast<std::uint32_t>(words.size() - 1);
}

// Tries the type found last before the index, as runs of sections often share a type. It updates
// last_type although it is const, so a lookup is not a pure read of the package.
std::uint32_t PackageContents::find_type(std::string_view type) const
{
    if (last_type != none && text(types[last_type].text) == type)
        return last_type;
    const std::uint32_t found = type_index.find(type);
    if (found != none)
        last_type = found;
    return found;
}

std::uint32_t PackageContents::type_number(std::string_view type)
{
    std::uint32_t found = find_type(type);
    if (found == none) {
        // A section keeps its type's number in 29 bits; no file of the
        // largest size read holds more types than that.
        if (types.size() >= (std::size_t{1} << 29))
            throw std::length_error("too many section types");
        // A new type starts with no sections and with shape 0 as its last shape, so its first
        // section read from a file is predicted to have no options.
        types.push_back({keep(type), {}, 0});
        found = static_cast<std::uint32_t>(types.size() - 1);
        type_index.insert(found);
    }
    last_type = found;
    return found;
}

// Returns the number of the shape with exactly these entries, adding it if it is new. Order and
// list flags count: options a, b and options b, a are two shapes, since a section's values are
// stored in its shape's order.
std::uint32_t PackageContents::intern_shape(const std::vector<std::uint32_t> &entries)
{
    if (entries.empty())
        return 0;
    std::uint64_t hash = entries.size();
    for (std::uint32_t entry : entries)
        hash = (hash ^ entry) * 0x100000001b3ULL;
    // Different shapes may share a hash, so a hit counts only once the entries themselves compare
    // equal; a collision costs a comparison and nothing else.
    for (auto [same, end] = shape_by_hash.equal_range(hash); same != end; ++same) {
        const Shape &shape = shapes[same->second];
        if (shape.count == entries.size() &&
            std::equal(entries.begin(), entries.end(), shape_entries.data() + shape.first))
            return same->second;
    }
    // The shape is recorded before its entries are appended, so that the current size is its first
    // index. With 10 entries stored, a shape of 3 gets first 10 and count 3.
    shapes.push_back({static_cast<std::uint32_t>(shape_entries.size()), static_cast<std::uint32_t>(entries.size())});
    shape_entries.append(entries.data(), entries.size());
    const auto number = static_cast<std::uint32_t>(shapes.size() - 1);
    shape_by_hash.emplace(hash, number);
    return number;
}

// Finds an option's place in a shape, which is also the offset of its value from the section's
// first_value_.
std::size_t PackageContents::position_in_shape(std::uint32_t shape_number, std::uint32_t word) const
{
    const Shape &shape = shapes[shape_number];
    const std::uint32_t *entries = shape_entries.data() + shape.first;
    if (shape.count <= shape_search_limit) {
        for (std::size_t position = 0; position < shape.count; ++position)
            if (entry_word(entries[position]) == word)
                return position;
        return npos;
    }
    // A long shape gets its map at the first search and keeps it. The map cannot go stale, because
    // a shape's entries do not change once interned; sections that are edited move to a table of
    // their own instead.
    auto [known, made] = shape_positions.try_emplace(shape_number);
    if (made)
        for (std::uint32_t position = 0; position < shape.count; ++position)
            known->second.emplace(entry_word(entries[position]), position);
    auto found = known->second.find(word);
    return found == known->second.end() ? npos : found->second;
}

// Adds an item to a value record, changing the record in place. A record is either one text or,
// when its length is list_marker, a number into lists. Adding b to the single value a stores the
// list a, b and turns the record into its number. A list of one item may therefore still be a
// plain record, with only the option's flag calling it a list.
void PackageContents::add_item(TextRef &record, TextRef item)
{
    if (record.length == list_marker) {
        lists[record.at].push_back(item);
        return;
    }
    lists.push_back({record, item});
    record = {static_cast<std::uint32_t>(lists.size() - 1), list_marker};
}

// Makes an empty section record in chunked storage. Chunks are allocated one by one and not
// resized, so references to sections stay valid as more are made.
std::uint32_t PackageContents::new_section()
{
    const std::uint32_t number = sections_stored;
    // Numbers are handed out in sequence, so this holds just when the number is the first of a
    // chunk not yet allocated. It also makes chunks.back() the right chunk below.
    if ((number >> chunk_bits) == chunks.size())
        chunks.emplace_back(new SectionRoom[std::size_t{1} << chunk_bits]);
    ::new (chunks.back()[number & ((1u << chunk_bits) - 1)].bytes) Section();
    ++sections_stored;
    return number;
}

// --- Option ---------------------------------------------------------------------

std::string Option::joined() const
{
    std::string text;
    append_joined(text);
    return text;
}

// Appends the values with one space between them, so items a and b give "a b". An item that itself
// contains a space cannot be told apart in the result.
void Option::append_joined(std::string &out) const
{
    const char *separator = "";
    for_each_value([&](std::string_view item) {
        out.append(separator).append(item);
        separator = " ";
    });
}

// --- OptionList -------------------------------------------------------------------

Option OptionList::option_at(std::size_t position) const
{
    std::uint32_t word = 0;
    Option option;
    TextRef value;
    // The flag decides what options_ means: a number into tables once the section was edited, a
    // shape number before that. Every reader of options_ has to test it first.
    if (section_->flags_ & Section::own_table_flag) {
        const OwnOption &own = contents_->tables[section_->options_]->options[position];
        word = own.word;
        option.is_list = own.is_list;
        value = own.value;
    } else {
        // A shared shape holds the name and kind, while the values lie in the section's own run of
        // values in the same order. For first_value_ 100, position 2 has its value at 102.
        const std::uint32_t entry =
            contents_->shape_entries[contents_->shapes[section_->options_].first + position];
        word = entry_word(entry);
        option.is_list = entry_is_list(entry);
        value = contents_->values[section_->first_value_ + position];
    }
    option.name = contents_->word(word);
    option.contents_ = contents_;
    // A list of one item held as a plain record takes the other branch and leaves items_ unset,
    // though is_list is true. Reading front() relies on stored lists not being empty, which
    // drop_item sees to.
    if (value.length == list_marker) {
        option.items_ = &contents_->lists[value.at];
        option.value = contents_->text(option.items_->front());
    } else {
        option.value = contents_->text(value);
    }
    return option;
}

namespace {

// Returns the place of a live option. The index holds live options only, since erase takes them
// out of it, so just the linear search has to test the flag.
std::size_t position_in_table(const OwnTable &table, std::uint32_t word)
{
    if (table.indexed) {
        auto found = table.index.find(word);
        return found == table.index.end() ? npos : found->second;
    }
    for (std::size_t position = 0; position < table.options.size(); ++position)
        if (table.options[position].live && table.options[position].word == word)
            return position;
    return npos;
}

} // namespace

std::optional<Option> OptionList::find(std::string_view name) const
{
    // Looks the name up without adding it. A name without a number is in no shape and no table, so
    // the search can end here.
    const std::uint32_t word = contents_->find_word(name);
    if (word == none)
        return std::nullopt;
    const std::size_t position = section_->flags_ & Section::own_table_flag
                                     ? position_in_table(*contents_->tables[section_->options_], word)
                                     : contents_->position_in_shape(section_->options_, word);
    if (position == npos)
        return std::nullopt;
    return option_at(position);
}

// Counts slots including those of erased options, so a walk by position must also ask live_at;
// size() counts the live ones.
std::size_t OptionList::slot_count() const
{
    if (section_->flags_ & Section::own_table_flag)
        return contents_->tables[section_->options_]->options.size();
    return contents_->shapes[section_->options_].count;
}

bool OptionList::live_at(std::size_t position) const
{
    // Options in a shared shape are always live: erasing one first gives the section its own
    // table, and only tables mark options dead.
    return !(section_->flags_ & Section::own_table_flag) ||
           contents_->tables[section_->options_]->options[position].live;
}

std::size_t OptionList::size() const
{
    if (section_->flags_ & Section::own_table_flag) {
        const OwnTable &table = *contents_->tables[section_->options_];
        return table.options.size() - table.dead;
    }
    return contents_->shapes[section_->options_].count;
}

// --- OptionTable -------------------------------------------------------------------

namespace {

// Maps words to positions afresh. It must run whenever positions shift, as after erase squeezes
// out dead options.
void rebuild_index(OwnTable &table)
{
    table.index.clear();
    for (std::size_t position = 0; position < table.options.size(); ++position)
        if (table.options[position].live)
            table.index.emplace(table.options[position].word, static_cast<std::uint32_t>(position));
    table.indexed = true;
}

// Appends an option whose word the caller has already found to be missing; the index would keep an
// older entry for the same word. The index is built when the table first outgrows the threshold,
// and is kept from then on even if options are erased.
OwnOption &append_option(OwnTable &table, std::uint32_t word, bool is_list, TextRef value)
{
    table.options.push_back({word, is_list, true, value});
    if (table.indexed)
        table.index.emplace(word, static_cast<std::uint32_t>(table.options.size() - 1));
    else if (table.options.size() > OwnTable::index_threshold)
        rebuild_index(table);
    return table.options.back();
}

} // namespace

// Gives the section a table of its own at its first edit, and returns it. Shapes are shared
// between sections, so changing one in place would change the options of every section that has
// it.
OwnTable &OptionTable::table()
{
    Section &section = *const_cast<Section *>(section_);
    if (!(section.flags_ & Section::own_table_flag)) {
        auto made = std::make_unique<OwnTable>();
        const Shape shape = contents_->shapes[section.options_];
        made->options.reserve(shape.count);
        for (std::size_t position = 0; position < shape.count; ++position) {
            const std::uint32_t entry = contents_->shape_entries[shape.first + position];
            made->options.push_back(
                {entry_word(entry), entry_is_list(entry), true, contents_->values[section.first_value_ + position]});
        }
        if (made->options.size() > OwnTable::index_threshold)
            rebuild_index(*made);
        // From here options_ is a table number, no longer a shape number, so the shape had to be
        // read before. The number is taken before the push_back, when the size is still the new
        // table's index.
        section.options_ = static_cast<std::uint32_t>(contents_->tables.size());
        section.flags_ |= Section::own_table_flag;
        contents_->tables.push_back(std::move(made));
    }
    return *contents_->tables[section.options_];
}

// Sets a plain value and returns whether anything changed. Setting a list to a value counts as a
// change even if its one item equals the value, because the option stops being a list.
bool OptionTable::set(std::string_view name, std::string_view value)
{
    OwnTable &own = table();
    const std::uint32_t word = contents_->word_number(name);
    const std::size_t position = position_in_table(own, word);
    if (position == npos) {
        append_option(own, word, false, contents_->keep(value));
        return true;
    }
    OwnOption &option = own.options[position];
    if (!option.is_list && contents_->text(option.value) == value)
        return false;
    option.is_list = false;
    option.value = contents_->keep(value);
    return true;
}

// Adds an item at the end, making the option if there is none. A plain option becomes a list
// headed by its old value: a plain a followed by item b gives the list a, b.
void OptionTable::add_list_item(std::string_view name, std::string_view item)
{
    OwnTable &own = table();
    const std::uint32_t word = contents_->word_number(name);
    const std::size_t position = position_in_table(own, word);
    const TextRef kept = contents_->keep(item);
    if (position == npos) {
        append_option(own, word, true, kept);
        return;
    }
    OwnOption &option = own.options[position];
    option.is_list = true;
    contents_->add_item(option.value, kept);
}

// Finds an option for editing. An unknown name returns before table() is called, so the section
// keeps its shared shape and `own` stays null; callers must test for npos before they use it. A
// known name gives the section its own table even if it does not hold that option.
std::size_t OptionTable::own_position(std::string_view name, OwnTable *&own)
{
    const std::uint32_t word = contents_->find_word(name);
    if (word == none)
        return npos; // no section holds such an option
    own = &table();
    return position_in_table(*own, word);
}

// Marks the option dead instead of removing it, so the positions of the others hold and an erase
// does not shift the table.
bool OptionTable::erase(std::string_view name)
{
    OwnTable *table_of_section = nullptr;
    const std::size_t position = own_position(name, table_of_section);
    if (position == npos)
        return false;
    OwnTable &own = *table_of_section;
    own.options[position].live = false;
    if (own.indexed)
        own.index.erase(own.options[position].word);
    ++own.dead;
    // Squeezes the table once dead options are both past the threshold and more than the live
    // ones. With a threshold of 16 and 40 slots, that would be the 21st erase: 21 dead against 19
    // live. The order is kept but positions change, so one found earlier must not be used after an
    // erase.
    if (own.dead > OwnTable::index_threshold && own.dead > own.options.size() - own.dead) {
        std::erase_if(own.options, [](const OwnOption &old) { return !old.live; });
        own.dead = 0;
        if (own.indexed)
            rebuild_index(own);
    }
    return true;
}

// Gives the option another word in its slot, so its value and its place among the options stay as
// they are.
bool OptionTable::rename(std::string_view from, std::string_view to)
{
    OwnTable *table_of_section = nullptr;
    const std::size_t position = own_position(from, table_of_section);
    if (position == npos)
        return false;
    OwnTable &own = *table_of_section;
    const std::uint32_t renamed = contents_->word_number(to);
    const std::uint32_t word = std::exchange(own.options[position].word, renamed);
    if (own.indexed) {
        // The old word goes first so that renaming an option to its own name works: the other way
        // round, emplace would find the word present and do nothing, and the erase would then
        // remove it.
        own.index.erase(word);
        own.index.emplace(renamed, static_cast<std::uint32_t>(position));
    }
    return true;
}

namespace {

// The items of a value record: the list's, or the one value.
std::size_t item_count(const PackageContents &contents, TextRef record)
{
    return record.length == list_marker ? contents.lists[record.at].size() : 1;
}

TextRef item_at(const PackageContents &contents, TextRef record, std::size_t item)
{
    // A single record is its own only item, so the item number is ignored there and callers keep
    // to 0.
    return record.length == list_marker ? contents.lists[record.at][item] : record;
}

} // namespace

// Drops an item of the list at `position`; the list goes with its last item.
void OptionTable::drop_item(OwnTable &own, std::size_t position, std::size_t item)
{
    OwnOption &option = own.options[position];
    if (item_count(*contents_, option.value) == 1) {
        // A list is not left empty, since option_at reads its first item; the whole option is
        // erased instead. That may squeeze the table, so `option` and `position` must not be used
        // afterwards.
        const std::string name(contents_->word(option.word));
        erase(name);
        return;
    }
    std::vector<TextRef> &items = contents_->lists[option.value.at];
    items.erase(items.begin() + static_cast<std::ptrdiff_t>(item));
}

// Removes every item equal to the given one and returns whether there was any. A plain option is
// left alone even if its value matches. From the list a, b, a, removing a drops item 2, then item
// 0, and leaves b.
bool OptionTable::remove_items(std::string_view name, std::string_view item)
{
    OwnTable *table_of_section = nullptr;
    const std::size_t position = own_position(name, table_of_section);
    if (position == npos || !table_of_section->options[position].is_list)
        return false;
    OwnTable &own = *table_of_section;
    bool removed = false;
    // From the last item down, so the items still to visit keep their places.
    for (std::size_t at = item_count(*contents_, own.options[position].value); at-- > 0;) {
        const TextRef record = own.options[position].value;
        if (contents_->text(item_at(*contents_, record, at)) != item)
            continue;
        removed = true;
        // Has to be worked out before the drop: with the last item the option itself goes, and its
        // position may then belong to another option or be past the end.
        const bool last = item_count(*contents_, record) == 1;
        drop_item(own, position, at);
        if (last)
            break; // the list is gone
    }
    return removed;
}

// Removes one item, by position if the item there matches and otherwise the first that does. In
// the list a, b, a, item a at position 2 drops the last one, while a at position 1 drops the
// first.
bool OptionTable::remove_item(std::string_view name, std::size_t position_in_list, std::string_view item)
{
    OwnTable *table_of_section = nullptr;
    const std::size_t position = own_position(name, table_of_section);
    if (position == npos || !table_of_section->options[position].is_list)
        return false;
    OwnTable &own = *table_of_section;
    const TextRef record = own.options[position].value;
    const std::size_t items = item_count(*contents_, record);
    const auto holds = [&](std::size_t at) { return contents_->text(item_at(*contents_, record, at)) == item; };
    // The item count stands for "not found yet", being one past the last valid position; it also
    // ends the search below at the first match.
    std::size_t drop = position_in_list < items && holds(position_in_list) ? position_in_list : items;
    for (std::size_t at = 0; drop == items && at < items; ++at)
        if (holds(at))
            drop = at;
    if (drop == items)
        return false;
    drop_item(own, position, drop);
    return true;
}

// --- content comparisons ---------------------------------------------------------

namespace {

// Digests go over every value of a package at a commit, so they take the
// store's own word-at-a-time hash (the text's length is in it).
class Digest {
public:
    void add(std::string_view text) { add_size(wide_text_hash(text)); }
    void add_size(std::uint64_t value)
    {
        // boost::hash_combine's mix, widened to 64 bits.
        hash_ ^= value + 0x9e3779b97f4a7c15ULL + (hash_ << 12) + (hash_ >> 4);
    }
    std::uint64_t value() const { return hash_; }

private:
    std::uint64_t hash_ = 0;
};

bool same_option(const Option &left, const Option &right)
{
    if (left.name != right.name || left.is_list != right.is_list || left.extra_items() != right.extra_items())
        return false;
    // extra_items() counts the items beyond the first, hence the <=: a plain option has 0 of them
    // and is compared once.
    for (std::size_t item = 0; item <= left.extra_items(); ++item)
        if (left.item(item) != right.item(item))
            return false;
    return true;
}

} // namespace

// Hashes the type and the live options in order, but not the section's name. Equal contents give
// equal values; equal values do not prove equal contents, which is what same_content is for.
std::uint64_t fingerprint(const Section &section)
{
    Digest hash;
    hash.add(section.type());
    section.options().for_each([&](const Option &option) {
        // The name, kind and number of items go in ahead of the values, so a list a, b and a plain
        // option with a value of "a b" feed the digest differently.
        hash.add(option.name);
        hash.add_size(option.is_list ? 1 : 0);
        hash.add_size(option.extra_items());
        option.for_each_value([&](std::string_view value) { hash.add(value); });
    });
    return hash.value();
}

// Names count only for named sections. An anonymous one is named after its position, so its name
// may differ between two loads of the same content.
bool same_content(const Section &left, const Section &right)
{
    return left.type() == right.type() && left.anonymous() == right.anonymous() &&
           (left.anonymous() || left.name() == right.name()) && left.options().same_as(right.options());
}

bool OptionList::same_as(const OptionList &other) const
{
    // Both walked in step, past the options an edit removed.
    const std::size_t slots = slot_count(), other_slots = other.slot_count();
    // The two positions advance separately, because an edited section may have dead slots where
    // the other has none. Slots a, (dead), c match a shape a, c: after a, only the left side skips
    // one.
    std::size_t mine = 0, theirs = 0;
    for (;;) {
        while (mine < slots && !live_at(mine))
            ++mine;
        while (theirs < other_slots && !other.live_at(theirs))
            ++theirs;
        // One side has run out, so the lists are equal only if the other has too; otherwise it
        // holds a live option more.
        if (mine == slots || theirs == other_slots)
            return mine == slots && theirs == other_slots;
        if (!same_option(option_at(mine++), other.option_at(theirs++)))
            return false;
    }
}

std::uint64_t content_digest(const Package &package)
{
    Digest hash;
    package.for_each([&](const Section &section) {
        // Leaves the made-up name of an anonymous section out, in keeping with same_content, so
        // that two packages equal by that test have equal digests.
        hash.add(section.anonymous() ? std::string_view() : section.name());
        hash.add_size(fingerprint(section));
    });
    return hash.value();
}

// Compares the sections pairwise in package order, so the same sections in another order are not
// the same content. The count check first keeps theirs[position] within bounds.
bool same_content(const Package &left, const Package &right)
{
    if (left.count() != right.count())
        return false;
    std::vector<const Section *> theirs;
    theirs.reserve(right.count());
    right.for_each([&](const Section &section) { theirs.push_back(&section); });
    std::size_t position = 0;
    bool same = true;
    left.for_each([&](const Section &section) { same = same && same_content(section, *theirs[position++]); });
    return same;
}

// --- Package --------------------------------------------------------------------

Package::Package(std::string name) : name_(std::move(name)), contents_(std::make_unique<PackageContents>()) {}

Package::Package(std::string name, FileBytes bytes) : Package(std::move(name))
{
    contents_->file = std::move(bytes);
}

// Sections point at the contents, not at the Package. The contents live on the heap and a move
// hands over just their pointer, so sections stay valid when the package is moved.
Package::Package(Package &&) noexcept = default;
Package &Package::operator=(Package &&) noexcept = default;
Package::~Package() = default;

std::string_view Package::file_bytes() const
{
    return contents_->file.view();
}

FileBytes Package::take_file_bytes()
{
    return std::move(contents_->file);
}

Section *Package::find(std::string_view section_name) const
{
    const std::uint32_t number = contents_->by_name.find(section_name);
    return number == none ? nullptr : &contents_->section(number);
}

std::size_t Package::count() const
{
    return contents_->order.size();
}

// An empty type means sections of any type; a type the package does not know counts 0.
std::size_t Package::count(std::string_view type) const
{
    if (type.empty())
        return contents_->order.size();
    const std::uint32_t typed = contents_->find_type(type);
    return typed == none ? 0 : contents_->types[typed].sections.size();
}

// Finds a section by its rank among all sections or among those of one type, counting from the end
// for a negative index. Of 5 sections, -2 gives back 2 and so rank 3; -6 gives back 6, which is
// past the start, and null.
Section *Package::at(std::string_view type, long index) const
{
    const RankIndex *ranked = &contents_->order;
    if (!type.empty()) {
        const std::uint32_t typed = contents_->find_type(type);
        if (typed == none)
            return nullptr;
        ranked = &contents_->types[typed].sections;
    }
    const std::size_t total = ranked->size();
    if (index < 0) {
        // -1 is the last; compare without overflowing on huge negatives.
        const unsigned long back = 0UL - static_cast<unsigned long>(index);
        if (back > total)
            return nullptr;
        index = static_cast<long>(total - back);
    }
    const auto rank = static_cast<std::size_t>(index);
    if (rank >= total)
        return nullptr;
    // Erased sections can leave gaps in the index, so a rank is turned into a slot first, and the
    // slot into a section number.
    return &contents_->section(ranked->slot(ranked->slot_of_rank(rank)));
}

Section &Package::make_section(std::string_view type, std::uint32_t name, std::uint32_t flags)
{
    return make_section(contents_->type_number(type), name, flags);
}

// Makes a section at the end of the package and enters it in the order and in its type's list, but
// not in by_name: the callers do that once the name is final.
Section &Package::make_section(std::uint32_t typed, std::uint32_t name, std::uint32_t flags)
{
    PackageContents &contents = *contents_;
    const std::uint32_t number = contents.new_section();
    Section &section = contents.section(number);
    section.contents_ = &contents;
    section.name_ = name;
    section.type_ = typed;
    section.options_ = 0;
    // The section's values will start at the current end of the shared array, so values may be
    // appended for the newest section only. Options added to an older one go through its own
    // table.
    section.first_value_ = static_cast<std::uint32_t>(contents.values.size());
    section.flags_ = flags;
    // Both slots are remembered so that erase can take the section out of the two indexes without
    // searching them.
    section.type_slot_ = static_cast<std::uint32_t>(contents.types[typed].sections.append(number));
    section.order_slot_ = static_cast<std::uint32_t>(contents.order.append(number));
    // Counts sections ever made and is not lowered by erase, so a later anonymous section does not
    // get an earlier one's position part again.
    ++contents.sections_made;
    return section;
}

Section &Package::add_named(std::string_view type, std::string_view section_name)
{
    // The type's number before the name is kept: keeping it may move the
    // package's own texts, which `type` can be a view of.
    const std::uint32_t typed = contents_->type_number(type);
    Section &section = make_section(typed, contents_->keep_name(section_name), 0);
    contents_->by_name.insert(contents_->number_of(section));
    return section;
}

Section &Package::add_anonymous(std::string_view type)
{
    Section &section = make_section(type, 0, Section::anonymous_flag);
    bool moved = false;
    // sections_made already includes this section, so the first one has position 1. The type is
    // read back from the section because registering it may have moved the texts that `type` is a
    // view of.
    section.name_ = free_anonymous_name(contents_->sections_made, section.type(), moved);
    if (moved)
        section.flags_ |= Section::name_moved_flag;
    contents_->by_name.insert(contents_->number_of(section));
    return section;
}

// Returns the section of this name for the file to fill, or null if a section of another type
// holds the name. An anonymous section that had to take a bumped name gives way: it is renamed and
// the new named section gets the name.
Section *Package::section_named_in_file(std::string_view type, std::string_view section_name)
{
    Section *holder = find(section_name);
    if (!holder)
        return &add_named(type, section_name);
    if (holder->anonymous() && holder->name_moved()) {
        // The new name is kept in the package's own texts, which may move
        // under views of them.
        const std::string kept_type(type), kept_name(section_name);
        rename_anonymous(*holder);
        return &add_named(kept_type, kept_name);
    }
    return holder->type() == type ? holder : nullptr;
}

// Tries the plain name first, then bumped ones, until none of the sections holds it. `moved`
// reports whether a bump was needed, which marks the name as one that a named section may claim
// later.
std::uint32_t Package::free_anonymous_name(std::size_t position, std::string_view type, bool &moved) const
{
    // Anonymous names differ from each other by their position part; only a
    // named section that happens to look like one can take a name.
    for (unsigned bump = 0;; ++bump) {
        const std::string candidate = anonymous_name(position, type, bump);
        if (!find(candidate)) {
            moved = bump > 0;
            return contents_->keep_name(candidate);
        }
    }
}

void Package::rename_anonymous(Section &section)
{
    // Its place in the index is its position while a file is read, where
    // nothing is deleted; later any number that yields a free name will do,
    // as the next load names it anew.
    // Its current name is still taken while the free one is looked for.
    bool moved = false;
    const std::uint32_t free_name = free_anonymous_name(section.order_slot_ + 1, section.type(), moved);
    // The index finds entries by the section's name, so the old name must leave it before name_
    // changes, and the section goes back in after.
    contents_->by_name.erase(section.name());
    section.name_ = free_name;
    section.flags_ |= Section::name_moved_flag;
    contents_->by_name.insert(contents_->number_of(section));
}

// Empties the indexes but keeps the section records, types, words and texts, so type and word
// numbers stay valid and type_number can hand them out again.
void Package::clear()
{
    PackageContents &contents = *contents_;
    contents.order.clear();
    for (PackageContents::Type &type : contents.types)
        type.sections.clear();
    contents.by_name.clear();
}

// Takes a copy of the order, because reindex empties the index it comes from before filling it
// again.
std::vector<std::uint32_t> Package::numbers_in_order() const
{
    std::vector<std::uint32_t> numbers;
    numbers.reserve(count());
    contents_->order.for_each([&](std::uint32_t number) { numbers.push_back(number); });
    return numbers;
}

// Rebuilds the type lists instead of appending to the new type's, so that they keep package order.
// For sections A, B, C of types x, y, x, giving B type x makes it number 1 of x, between A and C.
bool Package::set_type(Section &section, std::string_view type)
{
    if (section.type() == type)
        return false;
    const std::vector<std::uint32_t> in_order = numbers_in_order();
    section.type_ = contents_->type_number(type);
    reindex(in_order);
    return true;
}

void Package::rename(Section &section, std::string_view section_name)
{
    PackageContents &contents = *contents_;
    // Removes the entry only if it leads to this section; the name may be held by another, whose
    // entry has to stay.
    if (find(section.name()) == &section)
        contents.by_name.erase(section.name());
    section.name_ = contents.keep_name(section_name);
    section.flags_ = section.flags_ & ~(Section::anonymous_flag | Section::name_moved_flag);
    contents.by_name.insert(contents.number_of(section));
}

// Moves a section to the given place, counted with the section already taken out; a place past the
// end means the last. Moving a to 2 in a, b, c, d leaves b, c, d and then gives b, c, a, d. The
// section must still be in the package, as its number is looked for in the order.
bool Package::move(Section &section, std::size_t position)
{
    std::vector<std::uint32_t> in_order = numbers_in_order();
    const std::uint32_t number = contents_->number_of(section);
    const auto from = std::find(in_order.begin(), in_order.end(), number);
    const std::size_t to = std::min(position, in_order.size() - 1);
    if (static_cast<std::size_t>(from - in_order.begin()) == to)
        return false;
    in_order.erase(from);
    in_order.insert(in_order.begin() + static_cast<std::ptrdiff_t>(to), number);
    reindex(in_order);
    return true;
}

// Fills the order and the type lists again from the given numbers, which must name each remaining
// section once. The name index is left alone, as neither names nor section numbers change here.
void Package::reindex(const std::vector<std::uint32_t> &in_order)
{
    PackageContents &contents = *contents_;
    contents.order.clear();
    for (PackageContents::Type &type : contents.types)
        type.sections.clear();
    for (std::uint32_t number : in_order) {
        Section &section = contents.section(number);
        section.type_slot_ = static_cast<std::uint32_t>(contents.types[section.type_].sections.append(number));
        section.order_slot_ = static_cast<std::uint32_t>(contents.order.append(number));
    }
}

void Package::erase(Section &section)
{
    PackageContents &contents = *contents_;
    if (find(section.name()) == &section)
        contents.by_name.erase(section.name());
    RankIndex &typed = contents.types[section.type_].sections;
    typed.take(section.type_slot_);
    if (typed.should_compact())
        typed.compact([&](std::uint32_t moved, std::size_t slot) {
            contents.section(moved).type_slot_ = static_cast<std::uint32_t>(slot);
        });
    // The section's record stays in the package until it goes.
    contents.order.take(section.order_slot_);
    if (contents.order.should_compact())
        contents.order.compact([&](std::uint32_t moved, std::size_t slot) {
            contents.section(moved).order_slot_ = static_cast<std::uint32_t>(slot);
        });
}

// --- Package::Reader ----------------------------------------------------------------

Package::Reader::Reader(Package &package, Names names) : package_(package), names_(names)
{
    // Room for what a file of this size is likely to hold (lines of about
    // thirty bytes, a section every few hundred), without touching it:
    // finish() gives back what is not used.
    PackageContents &contents = *package_.contents_;
    const std::size_t bytes = contents.file.size();
    contents.values.reserve(bytes / 24);
    contents.order.reserve(bytes / 128);
    contents.own.reserve(bytes / 16);
}

// Starts or reopens a section for the options that follow. Returns null, with the current section
// unchanged, if the name belongs to a section of another type.
Section *Package::Reader::config(std::string_view type, std::string_view section_name)
{
    if (names_ == Names::indexed_at_end)
        return config_of_type(package_.contents_->type_number(type), section_name);
    if (section_name.empty()) {
        close_open_section();
        current_ = &package_.add_anonymous(type);
    } else {
        Section *holder = package_.find(section_name);
        if (holder && !(holder->anonymous() && holder->name_moved())) {
            if (holder->type() != type)
                return nullptr;
            // Naming the open section again keeps it open, so its options go on being appended.
            // For an older section the open one is closed, and option() then merges into the older
            // one's table.
            if (holder != open_)
                close_open_section();
            return current_ = holder;
        }
        // Closing comes first because it stores the section's shape as the last of its type, which
        // open_newest reads as the prediction for the next one.
        close_open_section();
        current_ = package_.section_named_in_file(type, section_name);
    }
    open_newest();
    return current_;
}

Section *Package::Reader::config_of_type(std::uint32_t type, std::string_view section_name)
{
    PackageContents &contents = *package_.contents_;
    // In this mode config() does not call back here, so the two cannot recurse further.
    if (names_ == Names::looked_up)
        return config(contents.text(contents.types[type].text), section_name);
    // Every section a new one; finish() tells whether that held.
    close_open_section();
    std::string made_name;
    if (section_name.empty()) {
        current_ = &package_.make_section(type, 0, Section::anonymous_flag);
        // Made without checking that it is free, as no names are indexed yet; finish() finds a
        // clash when it indexes them.
        made_name = anonymous_name(contents.sections_made, current_->type());
        current_->name_ = contents.keep_name(made_name);
    } else {
        current_ = &package_.make_section(type, contents.keep_name(section_name), 0);
    }
    // The hash is taken now, while the name's text is at hand, so that finish() can insert all
    // names in one pass.
    contents.by_name.note_hash(contents.number_of(*current_), section_name.empty() ? made_name : section_name);
    open_newest();
    return current_;
}

void Package::Reader::open_newest()
{
    // A new section, the last so far: its values go to the end as read.
    PackageContents &contents = *package_.contents_;
    open_ = current_;
    open_type_ = open_->type_;
    count_ = 0;
    entries_.clear();
    seen_words_ = 0;
    predicted_ = contents.types[open_type_].last_shape;
    // Points straight into shape_entries, which moves when it grows. It grows in intern_shape,
    // which close_open_section calls only after stop_following has copied what is still needed.
    predicted_entries_ = contents.shape_entries.data() + contents.shapes[predicted_].first;
    predicted_count_ = contents.shapes[predicted_].count;
    following_ = true;
}

// Adds an option to the current section. While the options match those of the last closed section
// of the type, nothing is recorded but the values; at the first difference the reader falls back
// to collecting entries.
void Package::Reader::option(std::string_view name, std::string_view value, bool is_list)
{
    if (current_ != open_) {
        // A section named again later in the file: its options merge in.
        OptionTable options = current_->options();
        if (is_list)
            options.add_list_item(name, value);
        else
            options.set(name, value);
        return;
    }
    PackageContents &contents = *package_.contents_;
    const std::size_t position = count_;
    if (following_ && position < predicted_count_) {
        // Most sections have the options of the one of their type before
        // them: checking the name against it finds its number, and no
        // search for a duplicate is needed while the two agree.
        const std::uint32_t entry = predicted_entries_[position];
        // The kind must match as well as the name, as both are part of the shape. A shape holds a
        // word once, so a second item of the same list does not match and goes the longer way.
        if (entry_is_list(entry) == is_list && contents.word(entry_word(entry)) == name) {
            append_to_open(entry, value);
            return;
        }
    }
    stop_following();
    add_to_open(make_entry(contents.word_number(name), is_list), value);
}

// Copies the entries matched so far, so that the section can go its own way. If a, b, c was
// predicted and d comes after a and b, entries_ becomes a, b before d is added.
void Package::Reader::stop_following()
{
    if (!following_)
        return;
    following_ = false;
    entries_.assign(predicted_entries_, predicted_entries_ + count_);
    for (std::uint32_t entry : entries_)
        seen_words_ |= std::uint64_t{1} << (entry_word(entry) & 63);
}

void Package::Reader::add_to_open(std::uint32_t entry, std::string_view value)
{
    PackageContents &contents = *package_.contents_;
    const std::uint32_t word = entry_word(entry);
    std::size_t found = npos;
    // A quick filter over word numbers modulo 64: a clear bit proves the word is new, a set one
    // only calls for the search. Words 3 and 67 share bit 3, so having seen 3 makes 67 be searched
    // for in vain.
    if (seen_words_ & (std::uint64_t{1} << (word & 63)))
        for (std::size_t at = 0; at < entries_.size() && found == npos; ++at)
            if (entry_word(entries_[at]) == word)
                found = at;
    if (found == npos) {
        append_to_open(entry, value);
        return;
    }
    // Entries and values grow in step, so the entry's position also finds its value record.
    TextRef &record = contents.values[open_->first_value_ + found];
    if (!entry_is_list(entry)) {
        // A later plain option replaces what came before, list or not, and keeps the place of its
        // first appearance.
        entries_[found] = entry;
        record = contents.keep(value);
        return;
    }
    // A plain option becomes a list that starts with its old value.
    entries_[found] = entry;
    contents.add_item(record, contents.keep(value));
}

// Settles the open section's shape. Until then its options_ is still 0, so it reads as having no
// options, and an edit through its option table would be overwritten here.
void Package::Reader::close_open_section()
{
    if (!open_)
        return;
    PackageContents &contents = *package_.contents_;
    std::uint32_t shape = predicted_;
    // Matching throughout is not enough: after a, b of a predicted a, b, c the reader is still
    // following, but the count of 2 against 3 calls for a shape of its own.
    if (!following_ || count_ != predicted_count_) {
        stop_following();
        shape = contents.intern_shape(entries_);
    }
    open_->options_ = shape;
    contents.types[open_->type_].last_shape = shape;
    open_ = nullptr;
}

// Ends the reading and must be called for the last section to get its shape. Returns false if
// names were left to be indexed here and one was already taken, so that the assumption of all
// sections being new did not hold.
bool Package::Reader::finish()
{
    close_open_section();
    current_ = nullptr;
    PackageContents &contents = *package_.contents_;
    bool names_new = true;
    if (names_ == Names::indexed_at_end) {
        // One pass whose lookups do not wait on each other.
        contents.by_name.reserve(contents.order.size());
        // The insert stands before names_new in the condition, so the remaining names are still
        // indexed after a clash.
        contents.order.for_each(
            [&](std::uint32_t number) { names_new = contents.by_name.insert_noted(number) && names_new; });
    }
    contents.values.shrink_to_fit();
    contents.own.shrink_to_fit();
    contents.shape_entries.shrink_to_fit();
    contents.order.shrink_to_fit();
    contents.by_name.shrink_to_fit();
    for (PackageContents::Type &type : contents.types)
        type.sections.shrink_to_fit();
    return names_new;
}

} // namespace quci
