// known_lines.h - what a reading remembers of the lines it has read, so
// that a line which repeats one of them up to its last word is known up
// to there without being read word by word. Sections of one type are
// mostly written alike: the line at some place among a section's options
// starts with the bytes of the line at that place in the section of its
// type before ("\toption private_key '"), and `config` lines start like
// one of the last few ("config peers '").
//
// A remembered start ends where the line's last word started, after the
// blanks before it, or (a `config` line without a name) where its type
// ended; a line that matches it must then not go on with the type. What
// follows is read as a simple line's rest (lexer.h), so a known line reads
// exactly as it would word by word.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "lexer.h"

namespace quci {

class KnownLines {
public:
    // A start, and the number it stands for: an option line's name entry
    // (the option name's number times two, plus one for a list), or a
    // `config` line's type.
    struct Start {
        std::string_view bytes;
        std::uint32_t number = 0;
    };

    // The option lines remembered from now on are those of sections of
    // this type (the newest section's), or none (the section read into is
    // not the newest).
    void read_into_type(std::optional<std::uint32_t> type);
    // The option line at `line_start` was the one at `place` among the
    // newest section's options.
    void remember_option(const char *line_start, const SimpleLine &line, std::size_t place, std::uint32_t entry);
    void remember_config(const char *line_start, const SimpleLine &line, std::uint32_t type);

    // The start remembered for the option line at `place` that the text at
    // `at` repeats, or null.
    const Start *option_line(std::size_t place, const char *at, const char *end) const;
    // The same for a `config` line.
    const Start *config_line(const char *at, const char *end) const;

private:
    // Whether the text at `at` starts with the bytes of `start` and goes
    // on for `more` bytes at least.
    static bool repeats(const Start &start, const char *at, const char *end, std::size_t more)
    {
        const std::string_view bytes = start.bytes;
        return !bytes.empty() && static_cast<std::size_t>(end - at) >= bytes.size() + more &&
               text_scan::same_bytes(at, bytes.data(), bytes.size());
    }

    // By type, for each place among its options.
    std::vector<std::vector<Start>> option_starts_;
    std::vector<Start> *newest_ = nullptr;
    // The last few, most recent first.
    std::array<Start, 4> config_starts_;
};

// On the path of nearly every line of a file.
inline const KnownLines::Start *KnownLines::option_line(std::size_t place, const char *at, const char *end) const
{
    // A value must follow the start.
    if (!newest_ || place >= newest_->size() || !repeats((*newest_)[place], at, end, 1))
        return nullptr;
    return &(*newest_)[place];
}

inline const KnownLines::Start *KnownLines::config_line(const char *at, const char *end) const
{
    for (const Start &start : config_starts_) {
        if (!repeats(start, at, end, 0))
            continue;
        const char *rest = at + start.bytes.size();
        const bool type_ends = text_scan::class_of(start.bytes.back()) == text_scan::blank || rest == end ||
                               text_scan::class_of(*rest) == text_scan::blank ||
                               text_scan::class_of(*rest) == text_scan::line_end;
        return type_ends ? &start : nullptr;
    }
    return nullptr;
}

} // namespace quci
