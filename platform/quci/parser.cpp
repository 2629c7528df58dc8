// parser.cpp - the commands of a UCI file: package, config, option, list
// (and their one-letter forms) applied to a package model.
//
// Each command reads its own arguments, then one word more: a word there
// is "too many arguments", an empty one (a '#', a ';', a joined line that
// starts with a blank) is nothing. Commands follow each other on a line
// without a separator too; after a ';' one must follow (or a comment).
#include "parser.h"

#include "names.h"

namespace quci {

namespace {

enum class Command { package, config, option, list, unknown };

Command command_of(std::string_view keyword)
{
    if (keyword == "package" || keyword == "p")
        return Command::package;
    if (keyword == "config" || keyword == "c")
        return Command::config;
    if (keyword == "option" || keyword == "o")
        return Command::option;
    if (keyword == "list" || keyword == "l")
        return Command::list;
    return Command::unknown;
}

class Parser {
public:
    Parser(std::string package_name, std::size_t text_size) : package_(std::move(package_name), text_size) {}

    // Reads the commands of the whole text.
    bool read(Lexer &lexer);
    Package take() { return std::move(package_); }
    ParseError take_error() { return std::move(error_); }

private:
    bool fail(std::string reason, TextPlace where)
    {
        error_ = ParseError{std::move(reason), where};
        return false;
    }
    bool lexer_failed(const Lexer &lexer)
    {
        error_ = *lexer.error();
        return false;
    }
    bool read_word(Lexer &lexer, Word &word) { return lexer.read_word(word) || lexer_failed(lexer); }
    bool command(Lexer &lexer);
    bool package_command(Lexer &lexer);
    bool config_command(Lexer &lexer);
    bool option_command(Lexer &lexer, Command command);
    bool no_more_arguments(Lexer &lexer);

    Package package_;
    Section *current_ = nullptr;
    ParseError error_;
    // Reused for every command, so words need no allocation of their own.
    Word keyword_, first_, second_, extra_;
};

bool Parser::read(Lexer &lexer)
{
    for (;;) {
        switch (lexer.next()) {
        case Lexer::Next::end_of_text:
            return true;
        case Lexer::Next::line_end:
            lexer.take_line_end();
            break;
        case Lexer::Next::comment:
            lexer.take_comment();
            break;
        case Lexer::Next::separator:
        case Lexer::Next::other:
            if (!command(lexer))
                return false;
            // After a ';' a command must follow on the line, or a comment.
            while (lexer.next() == Lexer::Next::separator) {
                lexer.take_separator();
                if (lexer.next() == Lexer::Next::comment)
                    break;
                if (!command(lexer))
                    return false;
            }
        }
    }
}

bool Parser::command(Lexer &lexer)
{
    if (!read_word(lexer, keyword_))
        return false;
    switch (command_of(keyword_.text())) {
    case Command::package:
        return package_command(lexer);
    case Command::config:
        return config_command(lexer);
    case Command::option:
        return option_command(lexer, Command::option);
    case Command::list:
        return option_command(lexer, Command::list);
    case Command::unknown:
        break;
    }
    return fail("invalid command", lexer.place_at_start(keyword_));
}

bool Parser::no_more_arguments(Lexer &lexer)
{
    if (!read_word(lexer, extra_))
        return false;
    return extra_.empty() || fail("too many arguments", lexer.place_after(extra_));
}

bool Parser::package_command(Lexer &lexer)
{
    // The file name names the package; the line is only checked.
    if (!read_word(lexer, first_))
        return false;
    if (!is_valid_package_name(first_.text()))
        return fail("invalid character in name field", lexer.place_after(first_));
    return no_more_arguments(lexer);
}

bool Parser::config_command(Lexer &lexer)
{
    if (!read_word(lexer, first_) || !read_word(lexer, second_))
        return false;
    const std::string_view type = first_.text();
    const std::string_view name = second_.text();
    if (type.empty())
        return fail("missing section type", lexer.place_after(first_));
    if (!is_valid_type(type))
        return fail("invalid character in type field", lexer.place_after(first_));
    if (!name.empty() && !is_valid_name(name))
        return fail("invalid character in name field", lexer.place_after(second_));
    if (!no_more_arguments(lexer))
        return false;
    if (name.empty()) {
        current_ = &package_.add_anonymous(type);
        return true;
    }
    // A name given again is that section, and its later options merge in.
    current_ = package_.section_named_in_file(type, name);
    return current_ ||
           fail("section of different type overwrites prior section with same name", lexer.place_after(second_));
}

bool Parser::option_command(Lexer &lexer, Command command)
{
    if (!current_)
        return fail("option/list command found before the first section", lexer.place_at_start(keyword_));
    if (!read_word(lexer, first_) || !read_word(lexer, second_))
        return false;
    if (!is_valid_name(first_.text()))
        return fail("invalid character in name field", lexer.place_after(first_));
    if (!no_more_arguments(lexer))
        return false;
    if (command == Command::list)
        current_->options.add_list_item(first_.text(), second_.text());
    else if (!second_.empty()) // `option x ''` neither sets nor clears x
        current_->options.set(first_.text(), second_.text());
    return true;
}

std::variant<Package, ParseError> parse_all(std::string_view text, std::string_view more, std::string name,
                                            bool &error_in_more)
{
    Parser parser(std::move(name), text.size() + more.size());
    Lexer lexer(text);
    error_in_more = false;
    if (!parser.read(lexer))
        return parser.take_error();
    if (!more.empty()) {
        error_in_more = true;
        Lexer after(more, lexer.lines());
        if (!parser.read(after))
            return parser.take_error();
        error_in_more = false;
    }
    return parser.take();
}

} // namespace

std::variant<Package, ParseError> parse_package(std::string_view text, std::string package_name)
{
    bool error_in_more = false;
    return parse_all(text, {}, std::move(package_name), error_in_more);
}

std::variant<Package, ParseError> parse_package(std::string_view text, std::string_view more,
                                                std::string package_name, bool &error_in_more)
{
    return parse_all(text, more, std::move(package_name), error_in_more);
}

std::string describe(const ParseError &error)
{
    return "Parse error (" + error.reason + ") at line " + std::to_string(error.place.line) +
           ", byte " + std::to_string(error.place.byte);
}

} // namespace quci
