// changes.cpp - recording changes and replaying them at commit.
#include "changes.h"

#include <unordered_set>

namespace quci {

bool apply_change(Package &package, const Change &change, const SectionRef &ref, Section *&target)
{
    switch (change.kind) {
    case Change::Kind::add_section:
        if (target)
            return false; // kept as it is, or of another type: not ours to change
        switch (ref.origin) {
        case SectionRef::Origin::named:
            if (Section *holder = package.find(ref.name)) {
                // A named section of another type keeps its name. An
                // anonymous one's name is only made up on load, so it yields
                // to the section whose name lasts.
                if (!holder->anonymous)
                    return false;
                package.rename_anonymous(*holder);
            }
            target = &package.add_named(ref.type, ref.name);
            return true;
        case SectionRef::Origin::added_anonymous:
            target = &package.add_anonymous(ref.type);
            return true;
        case SectionRef::Origin::file_anonymous:
            return false;
        }
        return false;
    case Change::Kind::set_option:
        return target && target->options.set(change.option, change.value);
    case Change::Kind::delete_option:
        return target && target->options.erase(change.option);
    case Change::Kind::delete_section:
        if (!target)
            return false;
        package.erase(*target);
        target = nullptr;
        return true;
    case Change::Kind::add_list_item:
        if (!target)
            return false;
        target->options.add_list_item(change.option, change.value);
        return true;
    }
    return false;
}

void ChangeLog::clear()
{
    refs_.clear();
    ref_by_view_name_.clear();
    changes_.clear();
}

std::size_t ChangeLog::ref_of(const Section &section)
{
    auto known = ref_by_view_name_.find(section.name);
    if (known != ref_by_view_name_.end())
        return known->second;
    SectionRef &ref = refs_.emplace_back();
    ref.name = section.name;
    ref.type = section.type;
    if (section.anonymous) {
        ref.origin = SectionRef::Origin::file_anonymous;
        ref.content = fingerprint(section);
    }
    ref_by_view_name_.emplace(ref.name, refs_.size() - 1);
    return refs_.size() - 1;
}

std::size_t ChangeLog::ref_of_new(std::string name, std::string type, SectionRef::Origin origin)
{
    SectionRef &ref = refs_.emplace_back();
    ref.origin = origin;
    ref.name = std::move(name);
    ref.type = std::move(type);
    if (!ref.name.empty())
        ref_by_view_name_[ref.name] = refs_.size() - 1;
    return refs_.size() - 1;
}

void ChangeLog::name_added(std::size_t index, const Section &section)
{
    refs_[index].name = section.name;
    ref_by_view_name_[refs_[index].name] = index;
}

void ChangeLog::forget(const Section &section)
{
    auto known = ref_by_view_name_.find(section.name);
    if (known != ref_by_view_name_.end())
        ref_by_view_name_.erase(known);
}

std::vector<Section *> ChangeLog::find_file_anonymous(Package &package) const
{
    // Each reference takes a section of its type and content: first the one
    // that still has its name, then the first free one in file order.
    std::vector<Section *> found(refs_.size(), nullptr);
    std::unordered_set<const Section *> taken;
    std::vector<std::size_t> unplaced;
    for (std::size_t index = 0; index < refs_.size(); ++index) {
        const SectionRef &ref = refs_[index];
        if (ref.origin != SectionRef::Origin::file_anonymous)
            continue;
        Section *same_name = package.find(ref.name);
        if (same_name && same_name->anonymous && same_name->type == ref.type &&
            fingerprint(*same_name) == ref.content) {
            found[index] = same_name;
            taken.insert(same_name);
        } else {
            unplaced.push_back(index);
        }
    }
    if (unplaced.empty())
        return found;
    // The rest by content: per content, the sections in file order, each
    // handed out once (a cursor skips those already taken).
    struct Candidates {
        std::vector<Section *> in_order;
        std::size_t next = 0;
    };
    std::unordered_set<std::string_view> types;
    for (std::size_t index : unplaced)
        types.insert(refs_[index].type);
    std::unordered_map<std::uint64_t, Candidates> by_content;
    package.for_each([&](Section &section) {
        if (section.anonymous && types.count(section.type))
            by_content[fingerprint(section)].in_order.push_back(&section);
    });
    for (std::size_t index : unplaced) {
        auto same = by_content.find(refs_[index].content);
        if (same == by_content.end())
            continue;
        Candidates &candidates = same->second;
        while (candidates.next < candidates.in_order.size() && taken.count(candidates.in_order[candidates.next]))
            ++candidates.next;
        if (candidates.next < candidates.in_order.size()) {
            found[index] = candidates.in_order[candidates.next++];
            taken.insert(found[index]);
        }
    }
    return found;
}

bool ChangeLog::replay(Package &package) const
{
    // Anonymous sections of the file are placed once, before anything moves.
    std::vector<Section *> placed = find_file_anonymous(package);
    bool changed = false;
    for (const Change &change : changes_) {
        const SectionRef &ref = refs_[change.ref];
        Section *target = nullptr;
        if (ref.origin == SectionRef::Origin::named) {
            // Found by name, but only as the section it was: a section that
            // took the name since, with another type, or an anonymous one
            // whose made-up name is the same, is someone else's.
            target = package.find(ref.name);
            if (target && (target->anonymous || target->type != ref.type))
                target = nullptr;
        } else {
            target = placed[change.ref];
        }
        changed |= apply_change(package, change, ref, target);
        if (ref.origin != SectionRef::Origin::named)
            placed[change.ref] = target;
    }
    return changed;
}

} // namespace quci
