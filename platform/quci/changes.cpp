// changes.cpp - recording changes and replaying them at commit.
#include "changes.h"

#include <algorithm>
#include <unordered_set>

namespace quci {

namespace {

Applied changed_if(bool changed)
{
    return changed ? Applied::changed : Applied::nothing;
}

// Fills the caller's target slot with the new section, so later changes to the same reference act
// on it.
Applied add_section(Package &package, const SectionRef &ref, Section *&target)
{
    if (target)
        return Applied::nothing; // there already, of the same type
    // The name in the reference is only the one the handle's view used; the package makes up its
    // own here.
    if (ref.origin == SectionRef::Origin::added_anonymous) {
        target = &package.add_anonymous(ref.type);
        return Applied::changed;
    }
    // A file_anonymous reference can only match a section the file still has, so it is never
    // created here.
    if (ref.origin != SectionRef::Origin::named)
        return Applied::nothing;
    if (Section *holder = package.find(ref.name)) {
        // A named section of another type was found a conflict already; an
        // anonymous one's name is only made up on load, so it yields to the
        // section whose name lasts.
        package.rename_anonymous(*holder);
    }
    target = &package.add_named(ref.type, ref.name);
    return Applied::changed;
}

// Gives way in one direction only: an anonymous holder of the wanted name is renamed aside, while
// a named holder makes the change a conflict.
Applied rename_section(Package &package, const Change &change, Section &target)
{
    // An anonymous section that happens to carry the wanted name already is not finished, and
    // still goes through package.rename(). The holder found below is then the target itself, which
    // is why that case is let through.
    if (target.name() == change.value && !target.anonymous())
        return Applied::nothing;
    if (Section *holder = package.find(change.value); holder && holder != &target) {
        if (!holder->anonymous())
            return Applied::conflict;
        package.rename_anonymous(*holder);
    }
    package.rename(target, change.value);
    return Applied::changed;
}

// The missing source is tested before the occupied destination. An option someone removed
// therefore gives nothing, not a conflict, even when the new name is in use.
Applied rename_option(const Change &change, Section &target)
{
    if (!target.options().find(change.option))
        return Applied::nothing;
    if (target.options().find(change.value))
        return Applied::conflict;
    return changed_if(target.options().rename(change.option, change.value));
}

} // namespace

// Kinds that work without a section are handled first: clearing has no target, and adding expects
// a null one. Everything after the null check may dereference target.
Applied apply_change(Package &package, const Change &change, const SectionRef &ref, Section *&target)
{
    if (change.kind == Change::Kind::clear_package) {
        const bool had_any = package.count() > 0;
        package.clear();
        // The clear removed the section this pointed to, so the pointer must not be used again.
        target = nullptr;
        return changed_if(had_any);
    }
    if (change.kind == Change::Kind::add_section)
        return add_section(package, ref, target);
    if (!target)
        return Applied::nothing; // someone removed it: the removal stands
    switch (change.kind) {
    case Change::Kind::set_type:
        return changed_if(package.set_type(*target, change.value));
    case Change::Kind::rename_section:
        return rename_section(package, change, *target);
    case Change::Kind::move_section:
        return changed_if(package.move(*target, change.position));
    case Change::Kind::delete_section:
        package.erase(*target);
        // The slot is shared by all changes of this reference, so nulling it turns later ones into
        // no-ops instead of uses of an erased section.
        target = nullptr;
        return Applied::changed;
    case Change::Kind::set_option:
        return changed_if(target->options().set(change.option, change.value));
    case Change::Kind::delete_option:
        return changed_if(target->options().erase(change.option));
    case Change::Kind::rename_option:
        return rename_option(change, *target);
    // Adding an item counts as a change without looking at the list, so an equal item already
    // there does not turn it into nothing.
    case Change::Kind::add_list_item:
        target->options().add_list_item(change.option, change.value);
        return Applied::changed;
    case Change::Kind::remove_list_items:
        return changed_if(target->options().remove_items(change.option, change.value));
    case Change::Kind::remove_list_item:
        return changed_if(target->options().remove_item(change.option, change.position, change.value));
    // Both returned above; they are listed so that the switch names each kind.
    case Change::Kind::add_section:
    case Change::Kind::clear_package:
        break;
    }
    return Applied::nothing;
}

void ChangeLog::clear()
{
    refs_.clear();
    ref_by_view_name_.clear();
    changes_.clear();
}

// Must be called before the section is modified. The first call freezes its name, type and, for an
// anonymous section, its fingerprint; taken after an edit, the fingerprint would no longer match
// the section in the file.
std::size_t ChangeLog::ref_of(const Section &section)
{
    auto known = ref_by_view_name_.find(section.name());
    if (known != ref_by_view_name_.end())
        return known->second;
    // This reference into the vector is good only until the next emplace_back. Callers therefore
    // get an index, which stays right as the vector grows.
    SectionRef &ref = refs_.emplace_back();
    ref.name = section.name();
    ref.type = section.type();
    if (section.anonymous()) {
        ref.origin = SectionRef::Origin::file_anonymous;
        ref.content = fingerprint(section);
    }
    ref_by_view_name_.emplace(ref.name, refs_.size() - 1);
    return refs_.size() - 1;
}

// Unlike ref_of(), this overwrites an existing entry for the name, because a newly added section
// takes over from whatever the name meant before. An empty name is not entered; name_added() does
// that once the name is known.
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
    refs_[index].name = section.name();
    ref_by_view_name_[refs_[index].name] = index;
}

// Moves only the lookup key, and leaves the name inside the reference alone, since the file still
// knows the section by that one. After lan becomes wan, the key is "wan" but replay still searches
// for "lan".
void ChangeLog::renamed(const std::string &old_name, const std::string &new_name)
{
    auto known = ref_by_view_name_.find(old_name);
    if (known == ref_by_view_name_.end())
        return;
    // The index is copied out first, because erasing the entry invalidates the iterator.
    const std::size_t index = known->second;
    ref_by_view_name_.erase(known);
    ref_by_view_name_[new_name] = index;
}

// Only the lookup entry goes. The reference and the changes recorded against it stay, as replay
// needs them to delete the section from the file.
void ChangeLog::forget(const Section &section)
{
    auto known = ref_by_view_name_.find(section.name());
    if (known != ref_by_view_name_.end())
        ref_by_view_name_.erase(known);
}

// Returns one slot per reference, null where nothing matched or the origin is not file_anonymous.
// The pass by name covers all references before the pass by content begins, so a content match
// cannot take a section that another reference still finds by name.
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
        if (same_name && same_name->anonymous() && same_name->type() == ref.type &&
            fingerprint(*same_name) == ref.content) {
            found[index] = same_name;
            taken.insert(same_name);
        } else {
            unplaced.push_back(index);
        }
    }
    // When each name still fits, the fingerprinting of the package's other sections is skipped.
    if (unplaced.empty())
        return found;
    // The rest by content: per content, the sections in file order, each
    // handed out once (a cursor skips those already taken).
    struct Candidates {
        std::vector<Section *> in_order;
        std::size_t next = 0;
    };
    // Limits the fingerprinting to types that are still wanted. The views point into refs_, which
    // this const method does not change.
    std::unordered_set<std::string_view> types;
    for (std::size_t index : unplaced)
        types.insert(refs_[index].type);
    std::unordered_map<std::uint64_t, Candidates> by_content;
    package.for_each([&](Section &section) {
        if (section.anonymous() && types.count(section.type()))
            by_content[fingerprint(section)].in_order.push_back(&section);
    });
    for (std::size_t index : unplaced) {
        auto same = by_content.find(refs_[index].content);
        if (same == by_content.end())
            continue;
        Candidates &candidates = same->second;
        // Say S1, S2 and S3 have equal content and S1 was taken by name. The first unplaced
        // reference skips S1 and gets S2, the second gets S3, and a third finds the cursor at the
        // end and stays null.
        while (candidates.next < candidates.in_order.size() && taken.count(candidates.in_order[candidates.next]))
            ++candidates.next;
        if (candidates.next < candidates.in_order.size()) {
            found[index] = candidates.in_order[candidates.next++];
            taken.insert(found[index]);
        }
    }
    return found;
}

Applied ChangeLog::find_named(Package &package, const SectionRef &ref, Section *&target) const
{
    // Found by name, but only as the section it was: one of another type
    // that took the name since is someone else's, and the change cannot
    // apply; an anonymous one whose made-up name is the same is simply not
    // it.
    target = package.find(ref.name);
    // This comes before the type test, so an anonymous section of another type counts as absent
    // and not as a conflict.
    if (target && target->anonymous())
        target = nullptr;
    if (target && target->type() != ref.type) {
        target = nullptr;
        return Applied::conflict;
    }
    return Applied::nothing;
}

// Works on the package in place and stops at the first conflict, when earlier changes have already
// been applied. The caller has to look at conflict before using the package, since it may then be
// half changed.
ChangeLog::Replay ChangeLog::replay(Package &package) const
{
    Replay result;
    // Anonymous sections of the file are placed once, before anything moves;
    // every section is looked up on the first change that concerns it and
    // followed from there (through renames and type changes).
    std::vector<Section *> placed = find_file_anonymous(package);
    std::vector<bool> looked_up(refs_.size(), false);
    for (const Change &change : changes_) {
        if (change.kind == Change::Kind::clear_package) {
            Section *none = nullptr;
            result.changed |= apply_change(package, change, {}, none) == Applied::changed;
            // The clear left these pointers dangling. Marking the references as looked up keeps a
            // later change from finding, by name, a different section added after the clear.
            std::fill(placed.begin(), placed.end(), nullptr);
            std::fill(looked_up.begin(), looked_up.end(), true);
            continue;
        }
        const SectionRef &ref = refs_[change.ref];
        // A reference into placed, which is not resized during the loop, so whatever
        // apply_change() stores here is what the next change of the same section sees.
        Section *&target = placed[change.ref];
        if (!looked_up[change.ref]) {
            looked_up[change.ref] = true;
            // Only named references are looked up here. File sections were placed above, and an
            // added anonymous one stays null until its add_section is replayed.
            if (ref.origin == SectionRef::Origin::named && find_named(package, ref, target) == Applied::conflict) {
                result.conflict = true;
                result.problem = "section " + ref.name + " is of another type now than the " + ref.type +
                                 " it was";
                return result;
            }
        }
        // Copied beforehand because the change may rename or erase the section, and the conflict
        // message needs the name it had before.
        const std::string concerned = target ? std::string(target->name()) : ref.name;
        switch (apply_change(package, change, ref, target)) {
        case Applied::nothing:
            break;
        case Applied::changed:
            result.changed = true;
            break;
        case Applied::conflict:
            result.conflict = true;
            result.problem = "section " + concerned + ": the name " + change.value + " is taken now";
            return result;
        }
    }
    return result;
}

} // namespace quci
