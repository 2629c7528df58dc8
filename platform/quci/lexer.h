// lexer.h - splits UCI text into commands made of words, applying the
// quoting, escaping, comment and line-joining rules of the format.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quci {

// Where in the text: 1-based line, and 1-based byte within that line.
struct TextPlace {
    std::size_t line = 1;
    std::size_t byte = 1;
};

struct ParseError {
    std::string reason;
    TextPlace place;
};

struct Word {
    // The source text when the word is one piece of it as it stands (a bare
    // run, or a quoted one without escapes), else the copy built from it.
    std::string_view text() const { return is_built ? std::string_view(built) : source; }

    std::string_view source;
    std::string built;
    bool is_built = false;
    TextPlace place;
};

class Lexer {
public:
    explicit Lexer(std::string_view text)
        : cursor_(text.data()), end_(text.data() + text.size()), line_start_(text.data())
    {
    }

    // Reads the words of the next command, which ends at a line end or a ';'
    // outside quotes, or at the end of the text. A command may be empty.
    // Returns false at the end of the text or on an error (see error()).
    bool next_command();
    // The words of the command last read, valid until the next one is read.
    std::span<Word> words() { return {words_.data(), word_count_}; }

    const std::optional<ParseError> &error() const { return error_; }

private:
    TextPlace place_of(const char *at) const
    {
        return {line_, static_cast<std::size_t>(at - line_start_) + 1};
    }
    // Length of a line end ("\n" or "\r\n") at `at`, else 0.
    std::size_t line_end_at(const char *at) const;
    void new_line(const char *next_line) // next_line: just past the '\n'
    {
        ++line_;
        line_start_ = next_line;
    }

    // A word is read as pieces; it views the source while the pieces follow
    // each other there, and is copied once they do not.
    class Pieces;
    bool read_word(Word &word);
    bool read_single_quoted(Pieces &pieces);
    bool read_double_quoted(Pieces &pieces);
    void read_bare(Pieces &pieces);
    bool fail(std::string reason, TextPlace where);

    std::vector<Word> words_;
    std::size_t word_count_ = 0;

    const char *cursor_;
    const char *end_;
    std::size_t line_ = 1;
    const char *line_start_;
    std::optional<ParseError> error_;
};

} // namespace quci
