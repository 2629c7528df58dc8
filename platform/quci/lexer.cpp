// lexer.cpp - UCI words: bare, 'single' (all literal), "double" (a
// backslash keeps the next character), glued into one word when adjacent.
// Outside quotes '#' ends the word and starts a comment, '\r' is white
// space, and a backslash before a line end joins the next line.
#include "lexer.h"

#include <array>
#include <cstring>

namespace quci {

namespace {

enum CharClass : unsigned char {
    plain = 0,
    blank = 1,      // ' ' '\t' '\r' '\f' '\v'
    line_end = 2,   // '\n'
    separator = 3,  // ';'
    comment = 4,    // '#'
    single = 5,     // '\''
    double_q = 6,   // '"'
    backslash = 7,  // '\\'
    nul = 8,        // '\0'
};

constexpr std::array<unsigned char, 256> make_classes()
{
    std::array<unsigned char, 256> classes{};
    for (unsigned char c : {' ', '\t', '\r', '\f', '\v'})
        classes[c] = blank;
    classes['\n'] = line_end;
    classes[';'] = separator;
    classes['#'] = comment;
    classes['\''] = single;
    classes['"'] = double_q;
    classes['\\'] = backslash;
    classes[0] = nul;
    return classes;
}

constexpr std::array<unsigned char, 256> classes = make_classes();

unsigned char class_of(char c)
{
    return classes[static_cast<unsigned char>(c)];
}

} // namespace

class Lexer::Pieces {
public:
    explicit Pieces(Word &word) : word_(word)
    {
        word_.built.clear();
        word_.is_built = false;
    }

    // A piece of the source as it stands. One that starts right where the
    // view ends extends it; any other means the text between was dropped
    // (quotes, escapes, a joined line end), so the word is copied.
    void add(const char *start, const char *end)
    {
        const auto length = static_cast<std::size_t>(end - start);
        if (length == 0)
            return;
        if (!copying_) {
            if (viewed_.empty() || viewed_.data() + viewed_.size() == start) {
                viewed_ = std::string_view(viewed_.empty() ? start : viewed_.data(), viewed_.size() + length);
                return;
            }
            start_copying();
        }
        word_.built.append(start, length);
    }
    // A character that is not where it stands in the source (escaped).
    void add(char c)
    {
        start_copying();
        word_.built.push_back(c);
    }
    void finish()
    {
        word_.source = viewed_;
        word_.is_built = copying_;
    }

private:
    void start_copying()
    {
        if (!copying_) {
            word_.built.assign(viewed_);
            copying_ = true;
        }
    }
    Word &word_;
    std::string_view viewed_;
    bool copying_ = false;
};

bool Lexer::fail(std::string reason, TextPlace where)
{
    error_ = ParseError{std::move(reason), where};
    return false;
}

std::size_t Lexer::line_end_at(const char *at) const
{
    if (at < end_ && *at == '\n')
        return 1;
    if (end_ - at >= 2 && at[0] == '\r' && at[1] == '\n')
        return 2;
    return 0;
}

bool Lexer::next_command()
{
    word_count_ = 0;
    if (error_)
        return false;
    while (cursor_ < end_) {
        switch (class_of(*cursor_)) {
        case blank:
            ++cursor_;
            break;
        case line_end:
            new_line(++cursor_);
            if (word_count_ > 0)
                return true;
            break;
        case separator:
            ++cursor_;
            return true;
        case comment: {
            const void *found = std::memchr(cursor_, '\n', static_cast<std::size_t>(end_ - cursor_));
            cursor_ = found ? static_cast<const char *>(found) : end_;
            break;
        }
        case nul:
            return fail("NUL byte in text", place_of(cursor_));
        case backslash:
            if (std::size_t length = line_end_at(cursor_ + 1)) {
                // A line joined between two words: only white space.
                cursor_ += 1 + length;
                new_line(cursor_);
                break;
            }
            [[fallthrough]];
        default:
            if (word_count_ == words_.size())
                words_.emplace_back();
            if (!read_word(words_[word_count_++]))
                return false;
        }
    }
    return word_count_ > 0;
}

bool Lexer::read_word(Word &word)
{
    word.place = place_of(cursor_);
    Pieces pieces(word);
    while (cursor_ < end_) {
        switch (class_of(*cursor_)) {
        case single:
            if (!read_single_quoted(pieces))
                return false;
            break;
        case double_q:
            if (!read_double_quoted(pieces))
                return false;
            break;
        case nul:
            return fail("NUL byte in text", place_of(cursor_));
        case plain:
        case backslash:
            read_bare(pieces);
            break;
        default: // blank, line end, ';' and '#' end the word
            pieces.finish();
            return true;
        }
    }
    pieces.finish();
    return true;
}

void Lexer::read_bare(Pieces &pieces)
{
    while (cursor_ < end_) {
        const char *start = cursor_;
        const char *run_end = start;
        while (run_end < end_ && class_of(*run_end) == plain)
            ++run_end;
        pieces.add(start, run_end);
        cursor_ = run_end;
        if (cursor_ == end_ || *cursor_ != '\\')
            return;
        if (std::size_t length = line_end_at(cursor_ + 1)) {
            cursor_ += 1 + length;
            new_line(cursor_);
        } else if (cursor_ + 1 < end_ && cursor_[1] != '\0') {
            pieces.add(cursor_[1]);
            cursor_ += 2;
        } else {
            ++cursor_; // a lone backslash drops itself
        }
    }
}

bool Lexer::read_single_quoted(Pieces &pieces)
{
    const TextPlace opened = place_of(cursor_);
    ++cursor_;
    for (;;) {
        const char *start = cursor_;
        const char *run_end = start;
        while (run_end < end_ && *run_end != '\'' && *run_end != '\n' && *run_end != '\0')
            ++run_end;
        pieces.add(start, run_end);
        cursor_ = run_end;
        if (cursor_ == end_)
            return fail("unterminated '", opened);
        if (*cursor_ == '\0')
            return fail("NUL byte in text", place_of(cursor_));
        if (*cursor_ == '\'') {
            ++cursor_;
            return true;
        }
        pieces.add(cursor_, cursor_ + 1); // the line end is part of the value
        new_line(++cursor_);
    }
}

bool Lexer::read_double_quoted(Pieces &pieces)
{
    const TextPlace opened = place_of(cursor_);
    ++cursor_;
    for (;;) {
        const char *start = cursor_;
        const char *run_end = start;
        while (run_end < end_ && *run_end != '"' && *run_end != '\\' && *run_end != '\n' && *run_end != '\0')
            ++run_end;
        pieces.add(start, run_end);
        cursor_ = run_end;
        if (cursor_ == end_)
            return fail("unterminated \"", opened);
        switch (*cursor_) {
        case '\0':
            return fail("NUL byte in text", place_of(cursor_));
        case '"':
            ++cursor_;
            return true;
        case '\n':
            pieces.add(cursor_, cursor_ + 1);
            new_line(++cursor_);
            break;
        default: // a backslash: joins the next line, or keeps the next character
            if (std::size_t length = line_end_at(cursor_ + 1)) {
                cursor_ += 1 + length;
                new_line(cursor_);
            } else if (cursor_ + 1 == end_) {
                return fail("unterminated \"", opened);
            } else if (cursor_[1] == '\0') {
                return fail("NUL byte in text", place_of(cursor_ + 1));
            } else {
                pieces.add(cursor_[1]);
                cursor_ += 2;
            }
        }
    }
}

} // namespace quci
