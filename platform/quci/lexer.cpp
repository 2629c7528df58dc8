// lexer.cpp - UCI words: bare, 'single' (all literal), "double" (a
// backslash keeps the next character), glued into one word when adjacent.
// Outside quotes '\r', '\t', '\v', '\f' and ' ' are blanks, and a backslash
// keeps the next character or, before a line end, joins the next line.
#include "lexer.h"

#include <cstring>

#include "names.h"

namespace quci {

using namespace text_scan;

namespace {

// What a simple line's first word makes of it.
bool simple_keyword(std::string_view word, SimpleLine::Kind &kind)
{
    if (word == "option" || word == "o")
        kind = SimpleLine::Kind::option;
    else if (word == "list" || word == "l")
        kind = SimpleLine::Kind::list;
    else if (word == "config" || word == "c")
        kind = SimpleLine::Kind::config;
    else
        return false;
    return true;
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
    void finish(const Spot &end)
    {
        word_.source = viewed_;
        word_.is_built = copying_;
        word_.end = end;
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

bool Lexer::read_simple_line(SimpleLine &line) const
{
    line.first = line.second = {};
    if ((line.end = line_end_after(cursor_))) {
        line.kind = SimpleLine::Kind::blank;
        return true;
    }
    const char *at = skip_blank_run(cursor_);
    const char *keyword = at;
    at = skip_bare_run(at);
    if (at == end_ || class_of(*at) != blank ||
        !simple_keyword(std::string_view(keyword, static_cast<std::size_t>(at - keyword)), line.kind))
        return false;
    at = skip_blank_run(at);
    if (at == end_)
        return false;
    if (line.kind != SimpleLine::Kind::config) {
        const char *name = at;
        at = skip_name_run(at);
        if (at == name || at == end_ || class_of(*at) != blank)
            return false;
        line.first = std::string_view(name, static_cast<std::size_t>(at - name));
        at = skip_blank_run(at);
        return at < end_ && *at != '\n' && read_line_rest(at, line);
    }
    // A bare type, then maybe a name.
    const char *type = at;
    at = skip_bare_run(at);
    if (at == type || (at < end_ && class_of(*at) != blank && class_of(*at) != line_end))
        return false;
    line.first = std::string_view(type, static_cast<std::size_t>(at - type));
    return read_config_rest(skip_blank_run(at), line);
}

bool Lexer::fail(std::string reason)
{
    error_ = ParseError{std::move(reason), place_of(spot())};
    return false;
}

TextPlace Lexer::place_of(const Spot &spot) const
{
    TextPlace place{spot.lines, static_cast<std::size_t>(spot.at - spot.buffer_start) - spot.dropped};
    // The tool has read the whole line in by then: its line end counts,
    // unless a NUL hides it and the next line's counts instead.
    for (const char *from = spot.at; from < end_;) {
        const void *found = std::memchr(from, '\n', static_cast<std::size_t>(end_ - from));
        if (!found)
            break;
        const char *line_end = static_cast<const char *>(found);
        if (!std::memchr(from, '\0', static_cast<std::size_t>(line_end - from))) {
            ++place.line;
            break;
        }
        from = line_end + 1;
    }
    return place;
}

TextPlace Lexer::place_after(const Word &word) const
{
    Spot after = word.end;
    while (after.at < end_ && class_of(*after.at) == blank)
        ++after.at;
    if (after.at < end_ && *after.at == '\n') {
        // Past the buffer's end: the line is in, its line end counted.
        ++after.at;
        return {after.lines + 1, static_cast<std::size_t>(after.at - after.buffer_start) - after.dropped};
    }
    return place_of(after);
}

std::size_t Lexer::line_end_at(const char *at) const
{
    if (at < end_ && *at == '\n')
        return 1;
    if (end_ - at >= 2 && at[0] == '\r' && at[1] == '\n')
        return 2;
    return 0;
}

__attribute__((cold, noinline)) void Lexer::join_after_nul()
{
    const void *found = std::memchr(cursor_, '\n', static_cast<std::size_t>(end_ - cursor_));
    const char *next_line = found ? static_cast<const char *>(found) + 1 : end_;
    dropped_ += static_cast<std::size_t>(next_line - cursor_);
    cursor_ = next_line;
}

void Lexer::drop_rest_of_line()
{
    for (;;) {
        const void *found = std::memchr(cursor_, '\n', static_cast<std::size_t>(end_ - cursor_));
        const char *stop = found ? static_cast<const char *>(found) : end_;
        const void *cut = std::memchr(cursor_, '\0', static_cast<std::size_t>(stop - cursor_));
        if (!cut) {
            cursor_ = stop;
            return;
        }
        cursor_ = static_cast<const char *>(cut);
        join_after_nul();
    }
}

// next() is on the path of every word: kept inline where the lexer itself
// calls it.
__attribute__((always_inline)) inline Lexer::Next Lexer::skip_blanks()
{
    for (;;) {
        const char *at = cursor_;
        while (at < end_ && class_of(*at) == blank)
            ++at;
        cursor_ = at;
        if (at == end_)
            return Next::end_of_text;
        switch (class_of(*at)) {
        case nul:
            join_after_nul();
            continue;
        case line_end:
            return Next::line_end;
        case separator:
            return Next::separator;
        case comment:
            return Next::comment;
        default:
            return Next::other;
        }
    }
}

Lexer::Next Lexer::next()
{
    return skip_blanks();
}

std::optional<Lexer::Next> Lexer::read_command()
{
    word_count_ = 0;
    for (;;) {
        Next ended = skip_blanks();
        switch (ended) {
        case Next::comment:
            drop_rest_of_line();
            ended = cursor_ == end_ ? Next::end_of_text : Next::line_end;
            [[fallthrough]];
        case Next::end_of_text:
        case Next::line_end:
        case Next::separator:
            command_end_ = spot();
            return ended;
        case Next::other:
            if (word_count_ == words_.size())
                words_.emplace_back();
            Word &word = words_[word_count_++];
            if (!read_plain_word(word) && !read_word(word))
                return std::nullopt;
        }
    }
}

// Most words of a file are a bare run or one single-quoted run, ended by a
// blank or the line end: read at once, without the piece by piece reading.
__attribute__((always_inline)) inline bool Lexer::read_plain_word(Word &word)
{
    const char *const start = cursor_;
    const char *at = start;
    std::string_view text;
    switch (class_of(*at)) {
    case plain:
        while (at < end_ && class_of(*at) == plain)
            ++at;
        text = std::string_view(start, static_cast<std::size_t>(at - start));
        break;
    case single:
        ++at;
        while (at < end_ && *at != '\'' && *at != '\n' && *at != '\0')
            ++at;
        if (at == end_ || *at != '\'')
            return false;
        text = std::string_view(start + 1, static_cast<std::size_t>(at - start - 1));
        ++at;
        break;
    default:
        return false;
    }
    if (at < end_ && class_of(*at) != blank && class_of(*at) != line_end)
        return false;
    word.start = spot();
    word.source = text;
    word.is_built = false;
    cursor_ = at;
    word.end = spot();
    return true;
}

bool Lexer::read_word(Word &word)
{
    word.start = spot();
    Pieces pieces(word);
    bool after_bare = false; // the last piece was bare text
    while (cursor_ < end_) {
        switch (class_of(*cursor_)) {
        case plain:
            read_bare_run(pieces);
            after_bare = true;
            break;
        case single:
            if (!read_single_quoted(pieces))
                return false;
            after_bare = false;
            break;
        case double_q:
            if (!read_double_quoted(pieces))
                return false;
            after_bare = false;
            break;
        case backslash:
            if (!read_escape(pieces)) {
                pieces.finish(spot());
                return true;
            }
            after_bare = true;
            break;
        case nul:
            join_after_nul();
            break;
        case comment:
            drop_rest_of_line();
            pieces.finish(spot());
            return true;
        case separator:
            // Right after bare text the tool ends its line here; anywhere
            // else the ';' stays, to end the command.
            if (after_bare)
                drop_rest_of_line();
            pieces.finish(spot());
            return true;
        default: // a blank or the line end ends the word
            pieces.finish(spot());
            return true;
        }
    }
    pieces.finish(spot());
    return true;
}

void Lexer::read_bare_run(Pieces &pieces)
{
    const char *start = cursor_;
    const char *at = start;
    while (at < end_ && class_of(*at) == plain)
        ++at;
    pieces.add(start, at);
    cursor_ = at;
}

bool Lexer::read_escape(Pieces &pieces)
{
    ++cursor_;
    while (cursor_ < end_ && *cursor_ == '\0')
        join_after_nul();
    if (cursor_ == end_)
        return false; // a backslash at the very end drops itself
    if (std::size_t length = line_end_at(cursor_)) {
        cursor_ += length;
        dropped_ += length;
        line_read_on();
        return true;
    }
    pieces.add(*cursor_++);
    return true;
}

bool Lexer::read_single_quoted(Pieces &pieces)
{
    ++cursor_;
    for (;;) {
        const char *start = cursor_;
        const char *at = start;
        while (at < end_ && *at != '\'' && *at != '\n' && *at != '\0')
            ++at;
        pieces.add(start, at);
        cursor_ = at;
        if (cursor_ == end_)
            return fail("EOF with unterminated '");
        switch (*cursor_) {
        case '\'':
            ++cursor_;
            return true;
        case '\0':
            join_after_nul();
            break;
        default: // the line end is part of the value
            pieces.add(cursor_, cursor_ + 1);
            ++cursor_;
            line_read_on();
        }
    }
}

bool Lexer::read_double_quoted(Pieces &pieces)
{
    ++cursor_;
    for (;;) {
        const char *start = cursor_;
        const char *at = start;
        while (at < end_ && *at != '"' && *at != '\\' && *at != '\n' && *at != '\0')
            ++at;
        pieces.add(start, at);
        cursor_ = at;
        if (cursor_ == end_)
            return fail("EOF with unterminated \"");
        switch (*cursor_) {
        case '"':
            ++cursor_;
            return true;
        case '\0':
            join_after_nul();
            break;
        case '\n':
            pieces.add(cursor_, cursor_ + 1);
            ++cursor_;
            line_read_on();
            break;
        default: // a backslash: joins the next line, or keeps the next character
            ++cursor_;
            while (cursor_ < end_ && *cursor_ == '\0')
                join_after_nul();
            if (cursor_ == end_)
                return fail("EOF with unterminated \"");
            if (std::size_t length = line_end_at(cursor_)) {
                cursor_ += length;
                dropped_ += length;
                line_read_on();
            } else {
                pieces.add(*cursor_++);
            }
        }
    }
}

} // namespace quci
