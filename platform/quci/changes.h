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
    std::string name; // its name in the handle's view
    std::string type;
    // For file_anonymous: its content before the handle touched it. Its
    // cfgXXYYYY name comes from its position, which another writer's
    // removal shifts, so the name alone could point at a neighbour.
    std::uint64_t content = 0;
};

struct Change {
    enum class Kind { add_section, set_option, delete_option, delete_section, add_list_item };
    Kind kind;
    std::size_t ref;
    std::string option;
    std::string value;
};

// Applies one change to `package`; `target` is the section it concerns
// (null when it is not there) and is updated when the change makes or
// removes it. A change that no longer applies (its section is gone, or a
// section of that name has another type) is skipped. Returns whether the
// package changed.
bool apply_change(Package &package, const Change &change, const SectionRef &ref, Section *&target);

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
    // The section is being deleted from the view: a later section of the
    // same name is another section.
    void forget(const Section &section);

    const SectionRef &ref(std::size_t index) const { return refs_[index]; }
    void record(Change change) { changes_.push_back(std::move(change)); }

    // Replays every change onto the package as read from the file now;
    // returns whether it changed.
    bool replay(Package &package) const;

private:
    std::vector<Section *> find_file_anonymous(Package &package) const;

    std::vector<SectionRef> refs_;
    std::unordered_map<std::string, std::size_t, TransparentHash, std::equal_to<>> ref_by_view_name_;
    std::vector<Change> changes_;
};

} // namespace quci
