// batch.h - batch files: UCI text for new sections, written to a fixed
// file and then appended to the package file in one step, so that an
// import of hundreds of peers costs one append instead of a rewrite each.
#pragma once

#include <string>
#include <string_view>

#include "frame/fs.h"

namespace wg {

// One section's lines; a value that cannot be carried (a line end) spoils
// the section, which the batch then refuses whole.
class BatchSection {
public:
    // quoted_name: "config peers 'peer_5'" rather than "config peers peer_5".
    BatchSection(std::string_view type, std::string_view name, bool quoted_name);

    // "\toption NAME 'VALUE'\n", the value's quotes escaped so that it reads
    // back unchanged.
    BatchSection &option(std::string_view name, std::string_view value);
    bool usable() const { return usable_; }
    const std::string &text() const { return text_; }

private:
    std::string text_;
    bool usable_ = true;
};

// A value a batch line can carry: no line end (a UCI line would break).
bool batch_can_carry(std::string_view value);

class BatchFile {
public:
    BatchFile() = default;
    ~BatchFile();
    BatchFile(const BatchFile &) = delete;
    BatchFile &operator=(const BatchFile &) = delete;

    // Creates the batch file anew at its fixed path (under the root), 0600,
    // never through a planted link or file. False when it cannot.
    bool create(std::string_view system_path);
    // False (nothing added) for a section that is not usable.
    bool add(const BatchSection &section);
    bool empty() const { return text_.empty(); }

    // Appends the batch to the package's file and removes the batch file.
    // The text goes from memory, never read back from the shared folder,
    // and starts on a line of its own however the file ends (no final line
    // end, or a final backslash that would join the first new line on). A
    // failed append leaves the package as it was; one that cannot be read
    // throws PackageUnreadable.
    bool append_to(const char *package);

private:
    void discard();

    common::UniqueFd fd_;
    std::string path_;
    std::string text_;
};

} // namespace wg
