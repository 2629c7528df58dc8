// append.cpp - appending text to a package under its lock.
#include "append.h"

#include <variant>

#include "file_io.h"
#include "parser.h"

namespace quci {

// The caller puts the result between the old content and the new text. Empty content needs
// nothing, because the appended text then opens the file.
std::string_view separator_before_append(std::string_view content)
{
    if (content.empty())
        return "";
    const bool ends_line = content.back() == '\n';
    // The last line, without its line end.
    std::string_view last = content.substr(0, content.size() - (ends_line ? 1 : 0));
    // The last line starts after the last remaining '\n', or at the beginning when there is none.
    // For "a\nb\n" the end is trimmed first, so rfind finds index 1 and last is "b".
    last = last.substr(last.rfind('\n') == std::string_view::npos ? 0 : last.rfind('\n') + 1);
    // The size test has to come before substr: with fewer than two characters, size() - 2 would
    // wrap around and substr would throw.
    const bool join_open = (!last.empty() && last.back() == '\\') ||
                           (last.size() >= 2 && last.substr(last.size() - 2) == "\\\r") ||
                           last.find('\0') != std::string_view::npos;
    if (ends_line)
        return join_open ? "\n" : "";
    // Content ending in a bare backslash gets two newlines: the join swallows the first, and the
    // second ends the line.
    return join_open ? "\n\n" : "\n";
}

Status append_to_package(const std::string &file, std::string_view package, std::string_view text,
                         const WriteSettings &settings, std::optional<Package> &appended, std::string &problem)
{
    const std::string target = resolve_links(file);
    // The deadline is fixed before the loop, so retries after a replaced file share one lock_wait
    // instead of each starting a new one.
    const Clock::time_point deadline = Clock::now() + settings.lock_wait;
    for (;;) {
        std::optional<PackageLock> lock =
            PackageLock::acquire(target, PackageLock::Access::append, deadline, problem);
        if (!lock)
            return Status::failed;
        if (!lock->has_file()) {
            problem = "no package file " + target;
            return Status::not_found;
        }
        FileRead read = lock->read();
        if (read.status != FileRead::Status::ok) {
            problem = read.problem;
            return Status::broken;
        }
        const std::string_view content = read.content.view();
        const std::string addition = std::string(separator_before_append(content)) + std::string(text);
        bool error_in_addition = false;
        // Old content and addition are parsed before anything is written. The flag tells a file
        // that was already broken from text that would break it.
        auto parsed = parse_package(content, addition, std::string(package), error_in_addition);
        if (auto *error = std::get_if<ParseError>(&parsed)) {
            problem = error_in_addition ? "the text would make the package unreadable: " + describe(*error)
                                        : describe(*error);
            return error_in_addition ? Status::invalid : Status::broken;
        }
        // Leaving the iteration also destroys the lock, so the next round locks and reads again
        // from scratch.
        if (!lock->still_current())
            continue; // replaced meanwhile: append to the new file
        // The length passed on is that of the content just parsed, which ties the write to the
        // text that was checked.
        if (!lock->append(addition, static_cast<off_t>(content.size()), problem))
            return Status::failed;
        appended = std::move(std::get<Package>(parsed));
        return Status::ok;
    }
}

} // namespace quci
