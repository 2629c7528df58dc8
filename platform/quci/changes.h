// changes.h - the changes a handle made to one package, recorded against
// the sections they concern, so a commit can replay them onto the file as
// it is then (another handle's commit or an append may have come in between).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "model.h"

namespace quci {

// A section a change concerns, as the handle saw it.
struct SectionRef {
    enum class Origin {
        named,            // found again by its name
        file_anonymous,   // an anonymous section of the file: by content
        added_anonymous,  // an anonymous section the handle added
    };
    Origin origin = Origin::named;
    // The name it is found by in the file (for an added anonymous section,
    // the name the handle gave it), and its type then.
    std::string name;
    std::string type;
    // For file_anonymous: its content before the handle touched it. Its
    // cfgXXYYYY name comes from its position, which another writer's
    // removal shifts, so the name alone could point at a neighbour.
    std::uint64_t content = 0;
};

struct Change {
    enum class Kind {
        add_section,
        set_type,           // value: the new type
        rename_section,     // value: the new name
        move_section,       // position: where among all sections
        delete_section,
        set_option,
        delete_option,
        rename_option,      // value: the new name
        add_list_item,
        remove_list_items,  // every item equal to value
        remove_list_item,   // the item at position, which held value
        clear_package,      // every section (ref unused)
    };
    Change(Kind kind_, std::size_t ref_ = 0, std::string option_ = {}, std::string value_ = {},
                    std::size_t position_ = 0)
        : kind(kind_), ref(ref_), option(std::move(option_)), value(std::move(value_)), position(position_)
    {
    }

    Kind kind;
    std::size_t ref;
    std::string option;
    std::string value;
    std::size_t position;
};

// What applying a change did.
enum class Applied {
    nothing,   // it had nothing to do: its section or option is gone, or it is in place
    changed,
    conflict,  // it cannot apply: a name it needs is taken by another section or option
};

// Applies one change to `package`; `target` is the section it concerns
// (null when it is not there) and is updated when the change makes, moves
// or removes it. A change whose section or option someone removed does
// nothing: the removal stands.
Applied apply_change(Package &package, const Change &change, const SectionRef &ref, Section *&target);

class ChangeLog {
public:
    bool empty() const { return changes_.empty(); }
    void clear();

    // The reference of a section of the handle's view, made on first use.
    std::size_t ref_of(const Section &section);
    // The reference of a section the handle is about to add (a named one,
    // or an anonymous one whose name is filled in by name_added()).
    std::size_t ref_of_new(std::string name, std::string type, SectionRef::Origin origin);
    void name_added(std::size_t ref, const Section &section);
    // The section now goes by another name in the handle's view.
    void renamed(const std::string &old_name, const std::string &new_name);
    // The section is being deleted from the view: a later section of the
    // same name is another section.
    void forget(const Section &section);
    // Every section is being deleted from the view.
    void forget_all() { ref_by_view_name_.clear(); }

    const SectionRef &ref(std::size_t index) const { return refs_[index]; }
    void record(Change change) { changes_.push_back(std::move(change)); }

    // Replays every change onto the package as read from the file now.
    // Stops at the first conflict and says what it was.
    struct Replay {
        bool changed = false;
        bool conflict = false;
        std::string problem;
    };
    Replay replay(Package &package) const;

private:
    std::vector<Section *> find_file_anonymous(Package &package) const;
    // The section a named reference finds in the file: none, or one of
    // another type (a conflict).
    Applied find_named(Package &package, const SectionRef &ref, Section *&target) const;

    std::vector<SectionRef> refs_;
    std::unordered_map<std::string, std::size_t, TransparentHash, std::equal_to<>> ref_by_view_name_;
    std::vector<Change> changes_;
};

} // namespace quci
