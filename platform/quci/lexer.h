// lexer.h - the words of UCI text, read the way the uci tool reads them.
//
// The tool reads a file line by line and each command's arguments one word
// at a time, and several of its rules only make sense in that light:
// - A NUL byte cuts its line there, and the next line is read on in its
//   place, so it joins the two lines (in any state: inside a word, inside
//   quotes, inside a comment).
// - '#' outside quotes drops the rest of the line, wherever it stands.
// - ';' right after bare text also drops the rest of the line; anywhere
//   else outside quotes (at a word's start, after a quote) it ends the
//   command, and a command (or a comment) must follow it on the line.
// - A backslash before a line end joins the next line on, also where a
//   word would start: that word is then whatever the next line starts with,
//   possibly nothing.
// The lexer reads the words of one command at a time (up to a line end, a
// ';' or a comment); the parser decides what they mean. Most lines of a
// package are of a few simple forms, and a line of those is read whole at
// once instead (read_simple_line): its words are plain views of the text,
// found with a word-at-a-time scan where they are long.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "names.h"
#include "text_scan.h"

namespace quci {

// Where in the text, as the uci tool reports it: the number of line ends
// read so far (the current line's included once it is read whole), and the
// 0-based offset within the tool's line buffer, which holds the current
// line plus what quotes and joins read on, but not what a NUL cut off or
// the line end a backslash joined over.
struct TextPlace {
    std::size_t line = 0;
    std::size_t byte = 0;
};

struct ParseError {
    std::string reason;
    TextPlace place;
};

// The lexer's reckoning at one point of the text, from which a place is
// worked out should an error need it.
struct Spot {
    const char *at = nullptr;
    const char *buffer_start = nullptr;
    std::size_t dropped = 0;
    std::size_t lines = 0;
};

struct Word {
    // The source text when the word is one piece of it as it stands (a bare
    // run, or a quoted one without escapes), else the copy built from it.
    std::string_view text() const { return is_built ? std::string_view(built) : source; }
    bool empty() const { return text().empty(); }

    std::string_view source;
    std::string built;
    bool is_built = false;
    Spot start; // where it starts
    Spot end;   // just after it
};

// A line of one of the forms a written package is made of: `option NAME
// VALUE`, `list NAME VALUE`, `config TYPE [NAME]` (or o, l, c), every word
// bare, or NAME and VALUE in single quotes without a quote, NUL or line end
// inside, blanks between; or a line of blanks.
struct SimpleLine {
    enum class Kind { blank, option, list, config };
    Kind kind = Kind::blank;
    // The option's name and value, or the type and the section's name ("" for none).
    std::string_view first, second;
    const char *second_start = nullptr; // where the last word starts, a quote included
    const char *end = nullptr;          // at its line end, or the end of the text
};

class Lexer {
public:
    // `lines_before`: the line ends of text read before this one (text
    // read on after other text).
    explicit Lexer(std::string_view text, std::size_t lines_before = 0)
        : cursor_(text.data()), end_(text.data() + text.size()), buffer_start_(text.data()), lines_(lines_before)
    {
    }

    enum class Next { end_of_text, line_end, separator, comment, other };
    // Skips blanks and says what comes next.
    Next next();
    // At a line end: steps onto the next line.
    void take_line_end();
    // At a ';': steps over it.
    void take_separator() { ++cursor_; }
    // At a '#': drops the rest of the line.
    void take_comment() { drop_rest_of_line(); }

    // Whether the lexer stands at the start of a line, where nothing is
    // read of it yet (not after a ';' or a joined line end).
    bool at_line_start() const { return cursor_ == buffer_start_ && dropped_ == 0; }
    // At a line start: reads the line if it is a simple one, without taking
    // it (take_simple_line does). Any other line is for read_command.
    bool read_simple_line(SimpleLine &line) const;
    // The same for a line whose bytes up to `at` repeat those of an option
    // or list line read before, up to where its value started: reads the
    // value and the line's end (sets `second` and `end`).
    bool read_line_rest(const char *at, SimpleLine &line) const;
    // The same for a `config` line, up to where its name starts or, for a
    // section without a name, its line end.
    bool read_config_rest(const char *at, SimpleLine &line) const;
    // Steps past a simple line read, and past its line end.
    void take_simple_line(const SimpleLine &line);

    // Reads the words of the next command, up to a line end or a ';' (not
    // taken) or the end of the text, and says which it was; a comment
    // before the line end is dropped. A word may be empty ('' or a
    // backslash-joined line starting with a blank). Null on an error (see
    // error()).
    std::optional<Next> read_command();
    // The words of the command last read, valid until the next one is read.
    std::span<Word> words() { return {words_.data(), word_count_}; }
    // Where the command last read ended.
    const Spot &command_end() const { return command_end_; }

    // Where a word starts, and where the tool stands after it (past the
    // blanks that follow, and past a line end there).
    TextPlace place_at_start(const Word &word) const { return place_of(word.start); }
    TextPlace place_after(const Word &word) const;
    TextPlace place_of(const Spot &spot) const;
    // Line ends read so far.
    std::size_t lines() const { return lines_; }
    const char *end_of_text() const { return end_; }
    const char *cursor() const { return cursor_; }
    const std::optional<ParseError> &error() const { return error_; }

private:
    Next skip_blanks();
    Spot spot() const { return {cursor_, buffer_start_, dropped_, lines_}; }
    // Length of a line end ("\n" or "\r\n") at `at`, else 0.
    std::size_t line_end_at(const char *at) const;
    // A line end read inside a word (quotes, a backslash join).
    void line_read_on() { ++lines_; }
    // At a NUL: the rest of its line is gone and the next line joins on.
    void join_after_nul();
    // Drops the rest of the line (and what NUL bytes join onto it), up to
    // its line end.
    void drop_rest_of_line();

    // A word is read as pieces; it views the source while the pieces follow
    // each other there, and is copied once they do not.
    class Pieces;
    // Reads the word at the cursor (not a blank).
    bool read_word(Word &word);
    // The same for a word in one simple piece; false (and nothing read)
    // for any other.
    bool read_plain_word(Word &word);
    bool read_single_quoted(Pieces &pieces);
    bool read_double_quoted(Pieces &pieces);
    // After a backslash outside quotes; false when the word ends there.
    bool read_escape(Pieces &pieces);
    void read_bare_run(Pieces &pieces);
    // Past blanks; past a bare run; past a run of name characters.
    const char *skip_blank_run(const char *at) const;
    const char *skip_bare_run(const char *at) const;
    const char *skip_name_run(const char *at) const;
    // Past blanks to the line end or the end of the text: there, or null
    // when anything else comes first.
    const char *line_end_after(const char *at) const;
    // The word of a simple line at `at`, bare or single-quoted (a section
    // name: name characters only), ended by a blank, a line end or the end
    // of the text; null for any other.
    const char *simple_word(const char *at, bool name_only, std::string_view &word) const;
    bool fail(std::string reason);

    std::vector<Word> words_;
    std::size_t word_count_ = 0;
    Spot command_end_;

    const char *cursor_;
    const char *end_;
    // The tool's line buffer: where it starts, and how many bytes since
    // then it does not hold.
    const char *buffer_start_;
    std::size_t dropped_ = 0;
    std::size_t lines_;
    std::optional<ParseError> error_;
};

// The steps of a simple line, on the path of nearly every line of a file.

inline const char *Lexer::skip_blank_run(const char *at) const
{
    while (at < end_ && text_scan::class_of(*at) == text_scan::blank)
        ++at;
    return at;
}

inline const char *Lexer::skip_bare_run(const char *at) const
{
    while (at < end_ && text_scan::class_of(*at) == text_scan::plain)
        ++at;
    return at;
}

inline const char *Lexer::skip_name_run(const char *at) const
{
    while (at < end_ && is_name_char(*at))
        ++at;
    return at;
}

inline const char *Lexer::simple_word(const char *at, bool name_only, std::string_view &word) const
{
    const char *start = at;
    if (*at == '\'') {
        ++start;
        at = name_only ? skip_name_run(start) : text_scan::quoted_run_end(start, end_);
        if (at == end_ || *at != '\'')
            return nullptr;
        word = std::string_view(start, static_cast<std::size_t>(at - start));
        ++at;
    } else {
        at = name_only ? skip_name_run(start) : skip_bare_run(start);
        if (at == start)
            return nullptr;
        word = std::string_view(start, static_cast<std::size_t>(at - start));
    }
    if (at < end_ && text_scan::class_of(*at) != text_scan::blank && text_scan::class_of(*at) != text_scan::line_end)
        return nullptr;
    return at;
}

inline bool Lexer::read_line_rest(const char *at, SimpleLine &line) const
{
    line.second_start = at;
    if (at < end_ && *at == '\'') {
        // Most values are quoted and end their line.
        const char *close = text_scan::quoted_run_end(at + 1, end_);
        if (end_ - close >= 2 && close[0] == '\'' && close[1] == '\n') {
            line.second = std::string_view(at + 1, static_cast<std::size_t>(close - at - 1));
            line.end = close + 1;
            return true;
        }
    }
    return at < end_ && (at = simple_word(at, false, line.second)) && (line.end = line_end_after(at));
}

inline bool Lexer::read_config_rest(const char *at, SimpleLine &line) const
{
    line.second_start = at;
    line.second = {};
    if (at < end_ && *at != '\n' && !(at = simple_word(at, true, line.second)))
        return false;
    return (line.end = line_end_after(at)) != nullptr;
}

inline const char *Lexer::line_end_after(const char *at) const
{
    at = skip_blank_run(at);
    return at == end_ || *at == '\n' ? at : nullptr;
}

inline void Lexer::take_simple_line(const SimpleLine &line)
{
    cursor_ = line.end;
    if (cursor_ < end_)
        take_line_end();
}

inline void Lexer::take_line_end()
{
    ++lines_;
    buffer_start_ = ++cursor_;
    dropped_ = 0;
}

} // namespace quci
