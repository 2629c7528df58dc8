// model.cpp - options, sections and the package with its indexes.
#include "model.h"

#include <algorithm>

#include "names.h"

namespace quci {

std::string Option::joined() const
{
    std::string text(value);
    if (more_items)
        for (std::string_view item : *more_items)
            text.append(" ").append(item);
    return text;
}

// --- OptionTable ------------------------------------------------------------

std::size_t OptionTable::position_of(std::string_view name) const
{
    if (index_) {
        auto found = index_->find(name);
        return found == index_->end() ? options_.size() : found->second;
    }
    for (std::size_t position = 0; position < options_.size(); ++position)
        if (options_[position].live && options_[position].name == name)
            return position;
    return options_.size();
}

const Option *OptionTable::find(std::string_view name) const
{
    const std::size_t position = position_of(name);
    return position < options_.size() ? &options_[position] : nullptr;
}

Option &OptionTable::append(std::string_view name)
{
    if (options_.empty())
        options_.reserve(8); // a typical section's options, without regrowing
    Option &option = options_.emplace_back();
    option.name = arena_->copy(name);
    if (index_)
        index_->emplace(option.name, options_.size() - 1);
    else if (options_.size() > index_threshold)
        rebuild_index();
    return option;
}

void OptionTable::rebuild_index()
{
    if (!index_)
        index_ = arena_->make<NameIndex>(arena_->resource());
    index_->clear();
    for (std::size_t position = 0; position < options_.size(); ++position)
        if (options_[position].live)
            index_->emplace(options_[position].name, position);
}

bool OptionTable::set(std::string_view name, std::string_view value)
{
    const std::size_t position = position_of(name);
    if (position == options_.size()) {
        append(name).value = arena_->copy(value);
        return true;
    }
    Option &option = options_[position];
    if (!option.is_list && option.value == value)
        return false;
    option.is_list = false;
    option.value = arena_->copy(value);
    option.more_items = nullptr;
    return true;
}

void OptionTable::add_list_item(std::string_view name, std::string_view item)
{
    const std::size_t position = position_of(name);
    if (position == options_.size()) {
        Option &option = append(name);
        option.is_list = true;
        option.value = arena_->copy(item);
        return;
    }
    Option &option = options_[position];
    option.is_list = true;
    if (!option.more_items)
        option.more_items = arena_->make<std::pmr::vector<std::string_view>>(arena_->resource());
    option.more_items->push_back(arena_->copy(item));
}

bool OptionTable::erase(std::string_view name)
{
    const std::size_t position = position_of(name);
    if (position == options_.size())
        return false;
    Option &option = options_[position];
    option.live = false;
    if (index_)
        index_->erase(option.name);
    ++dead_;
    if (dead_ > index_threshold && dead_ > size()) {
        std::erase_if(options_, [](const Option &old) { return !old.live; });
        dead_ = 0;
        if (index_)
            rebuild_index();
    }
    return true;
}

bool OptionTable::rename(std::string_view from, std::string_view to)
{
    const std::size_t position = position_of(from);
    if (position == options_.size())
        return false;
    Option &option = options_[position];
    if (index_)
        index_->erase(option.name);
    option.name = arena_->copy(to);
    if (index_)
        index_->emplace(option.name, position);
    return true;
}

bool OptionTable::drop_item(Option &option, std::size_t drop)
{
    if (option.extra_items() == 0) {
        const std::string_view name = option.name;
        erase(name);
        return true;
    }
    if (drop == 0)
        option.value = option.more_items->front();
    option.more_items->erase(option.more_items->begin() + static_cast<std::ptrdiff_t>(drop == 0 ? 0 : drop - 1));
    return false;
}

bool OptionTable::remove_items(std::string_view name, std::string_view item)
{
    const std::size_t position = position_of(name);
    if (position == options_.size() || !options_[position].is_list)
        return false;
    bool removed = false;
    // From the last item down, so the items still to visit keep their places.
    for (std::size_t at = options_[position].extra_items() + 1; at-- > 0;) {
        Option &option = options_[position];
        if ((at == 0 ? option.value : (*option.more_items)[at - 1]) != item)
            continue;
        removed = true;
        if (drop_item(option, at))
            break; // the list is gone
    }
    return removed;
}

bool OptionTable::remove_item(std::string_view name, std::size_t position_in_list, std::string_view item)
{
    const std::size_t position = position_of(name);
    if (position == options_.size() || !options_[position].is_list)
        return false;
    Option &option = options_[position];
    const auto item_at = [&](std::size_t at) { return at == 0 ? option.value : (*option.more_items)[at - 1]; };
    const std::size_t items = option.extra_items() + 1;
    std::size_t drop = position_in_list < items && item_at(position_in_list) == item ? position_in_list : items;
    for (std::size_t at = 0; drop == items && at < items; ++at)
        if (item_at(at) == item)
            drop = at;
    if (drop == items)
        return false;
    (void)drop_item(option, drop);
    return true;
}

// --- content -----------------------------------------------------------------

namespace {

// Mixes sizes and string hashes into one 64-bit value.
class Digest {
public:
    void add(std::string_view text)
    {
        add_size(text.size());
        add_size(std::hash<std::string_view>{}(text));
    }
    void add_size(std::uint64_t value)
    {
        // boost::hash_combine's mix, widened to 64 bits.
        hash_ ^= value + 0x9e3779b97f4a7c15ULL + (hash_ << 12) + (hash_ >> 4);
    }
    std::uint64_t value() const { return hash_; }

private:
    std::uint64_t hash_ = 0;
};

bool same_items(const Option &left, const Option &right)
{
    if (left.extra_items() != right.extra_items())
        return false;
    for (std::size_t item = 0; item < left.extra_items(); ++item)
        if ((*left.more_items)[item] != (*right.more_items)[item])
            return false;
    return true;
}

bool same_option(const Option &left, const Option &right)
{
    return left.name == right.name && left.is_list == right.is_list && left.value == right.value &&
           same_items(left, right);
}

} // namespace

std::uint64_t fingerprint(const Section &section)
{
    Digest hash;
    hash.add(section.type);
    section.options.for_each([&](const Option &option) {
        hash.add(option.name);
        hash.add_size(option.is_list ? 1 : 0);
        hash.add_size(option.extra_items());
        option.for_each_value([&](std::string_view value) { hash.add(value); });
    });
    return hash.value();
}

bool same_content(const Section &left, const Section &right)
{
    if (left.type != right.type || left.anonymous != right.anonymous ||
        (!left.anonymous && left.name != right.name) || left.options.size() != right.options.size())
        return false;
    std::vector<const Option *> theirs;
    theirs.reserve(right.options.size());
    right.options.for_each([&](const Option &option) { theirs.push_back(&option); });
    std::size_t position = 0;
    bool same = true;
    left.options.for_each([&](const Option &option) { same = same && same_option(option, *theirs[position++]); });
    return same;
}

std::uint64_t content_digest(const Package &package)
{
    Digest hash;
    package.for_each([&](const Section &section) {
        hash.add(section.anonymous ? std::string_view() : section.name);
        hash.add_size(fingerprint(section));
    });
    return hash.value();
}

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

Package::Package(std::string name, std::size_t size_hint)
    // A package takes a little more memory than its text; a first block of
    // about that size saves growing the arena step by step.
    : name_(std::move(name)), contents_(std::make_unique<Contents>(size_hint + size_hint / 2 + 4096))
{
    // Sections take a hundred bytes and more of text.
    contents_->by_name.reserve(size_hint / 128);
}

Package::Package(Package &&) noexcept = default;
Package &Package::operator=(Package &&) noexcept = default;
Package::~Package() = default;

Section *Package::find(std::string_view section_name) const
{
    auto found = contents_->by_name.find(section_name);
    return found == contents_->by_name.end() ? nullptr : found->second;
}

Section *Package::at(std::string_view type, long index) const
{
    const std::size_t total = count(type);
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
    const TypeIndex &ranked = type.empty() ? contents_->order : contents_->by_type.find(type)->second;
    return ranked.slot(ranked.slot_of_rank(rank));
}

std::size_t Package::count(std::string_view type) const
{
    if (type.empty())
        return contents_->order.size();
    auto typed = contents_->by_type.find(type);
    return typed == contents_->by_type.end() ? 0 : typed->second.size();
}

Package::TypeIndex &Package::type_index(std::string_view type)
{
    Contents &contents = *contents_;
    if (!contents.last_type_index || contents.last_type != type) {
        auto typed = contents.by_type.find(type);
        if (typed == contents.by_type.end())
            typed = contents.by_type.emplace(contents.arena.copy(type), TypeIndex(contents.arena.resource())).first;
        contents.last_type = typed->first;
        contents.last_type_index = &typed->second;
    }
    return *contents.last_type_index;
}

Section &Package::insert(Section *section)
{
    ++contents_->sections_made;
    section->type_slot = type_index(section->type).append(section);
    section->type = contents_->last_type; // the shared text of the type
    section->order_slot = contents_->order.append(section);
    return *section;
}

Section &Package::add_named(std::string_view type, std::string_view section_name)
{
    Section *section = contents_->arena.make<Section>(contents_->arena);
    section->name = contents_->arena.copy(section_name);
    section->type = type;
    contents_->by_name.emplace(section->name, section);
    return insert(section);
}

Section &Package::add_anonymous(std::string_view type)
{
    Section *section = contents_->arena.make<Section>(contents_->arena);
    section->type = type;
    section->anonymous = true;
    insert(section);
    section->name = free_anonymous_name(contents_->sections_made, section->type, section->name_moved);
    contents_->by_name.emplace(section->name, section);
    return *section;
}

Section *Package::section_named_in_file(std::string_view type, std::string_view section_name)
{
    Section *holder = find(section_name);
    if (!holder)
        return &add_named(type, section_name);
    if (holder->anonymous && holder->name_moved) {
        rename_anonymous(*holder);
        return &add_named(type, section_name);
    }
    return holder->type == type ? holder : nullptr;
}

std::string_view Package::free_anonymous_name(std::size_t position, std::string_view type, bool &moved) const
{
    // Anonymous names differ from each other by their position part; only a
    // named section that happens to look like one can take a name.
    for (unsigned bump = 0;; ++bump) {
        std::string candidate = anonymous_name(position, type, bump);
        if (!find(candidate)) {
            moved = bump > 0;
            return contents_->arena.copy(candidate);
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
    const std::string_view free_name = free_anonymous_name(section.order_slot + 1, section.type, moved);
    contents_->by_name.erase(section.name);
    section.name = free_name;
    section.name_moved = true;
    contents_->by_name.emplace(section.name, &section);
}

void Package::clear()
{
    Contents &contents = *contents_;
    contents.order.clear();
    contents.by_type.clear();
    contents.by_name.clear();
    contents.last_type_index = nullptr;
}

bool Package::set_type(Section &section, std::string_view type)
{
    if (section.type == type)
        return false;
    std::vector<Section *> in_order;
    in_order.reserve(count());
    for_each([&](Section &each) { in_order.push_back(&each); });
    section.type = contents_->arena.copy(type);
    reindex(in_order);
    return true;
}

void Package::rename(Section &section, std::string_view section_name)
{
    auto held = contents_->by_name.find(section.name);
    if (held != contents_->by_name.end() && held->second == &section)
        contents_->by_name.erase(held);
    section.name = contents_->arena.copy(section_name);
    section.anonymous = false;
    section.name_moved = false;
    contents_->by_name.emplace(section.name, &section);
}

bool Package::move(Section &section, std::size_t position)
{
    std::vector<Section *> in_order;
    in_order.reserve(count());
    for_each([&](Section &each) { in_order.push_back(&each); });
    const auto from = std::find(in_order.begin(), in_order.end(), &section);
    const std::size_t to = std::min(position, in_order.size() - 1);
    if (static_cast<std::size_t>(from - in_order.begin()) == to)
        return false;
    in_order.erase(from);
    in_order.insert(in_order.begin() + static_cast<std::ptrdiff_t>(to), &section);
    reindex(in_order);
    return true;
}

void Package::reindex(const std::vector<Section *> &in_order)
{
    Contents &contents = *contents_;
    contents.order.clear();
    contents.by_type.clear();
    contents.last_type_index = nullptr;
    for (Section *section : in_order) {
        section->type_slot = type_index(section->type).append(section);
        section->type = contents.last_type;
        section->order_slot = contents.order.append(section);
    }
}

void Package::compact_if_worth_it(TypeIndex &typed)
{
    if (typed.should_compact())
        typed.compact([](Section *section, std::size_t slot) { section->type_slot = slot; });
}

void Package::erase(Section &section)
{
    Contents &contents = *contents_;
    if (!section.name.empty())
        contents.by_name.erase(section.name);
    auto typed = contents.by_type.find(section.type);
    typed->second.take(section.type_slot);
    if (typed->second.empty()) {
        if (contents.last_type_index == &typed->second)
            contents.last_type_index = nullptr;
        contents.by_type.erase(typed);
    } else {
        compact_if_worth_it(typed->second);
    }
    // The section's memory stays in the arena until the package goes.
    contents.order.take(section.order_slot);
    if (contents.order.should_compact())
        contents.order.compact([](Section *moved, std::size_t slot) { moved->order_slot = slot; });
}

} // namespace quci
