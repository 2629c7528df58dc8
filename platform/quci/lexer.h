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
// ';' or a comment); the parser decides what they mean.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

} // namespace quci
