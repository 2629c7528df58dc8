// parser.cpp - the commands of a UCI file: package, config, option, list
// (and their one-letter forms) applied to a package model.
#include "parser.h"

#include <span>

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

    bool apply(std::span<Word> words);
    Package take() { return std::move(package_); }
    ParseError take_error() { return std::move(error_); }

private:
    bool fail(std::string reason, TextPlace where)
    {
        error_ = ParseError{std::move(reason), where};
        return false;
    }
    bool apply_package(std::span<const Word> words);
    bool apply_config(std::span<Word> words);
    bool apply_option(std::span<Word> words, Command command);

    Package package_;
    Section *current_ = nullptr;
    ParseError error_;
};

bool Parser::apply(std::span<Word> words)
{
    switch (command_of(words.front().text())) {
    case Command::package:
        return apply_package(words);
    case Command::config:
        return apply_config(words);
    case Command::option:
        return apply_option(words, Command::option);
    case Command::list:
        return apply_option(words, Command::list);
    case Command::unknown:
        break;
    }
    return fail("invalid command", words.front().place);
}

bool Parser::apply_package(std::span<const Word> words)
{
    // The file name names the package; the line is only checked.
    if (words.size() < 2)
        return fail("missing package name", words.front().place);
    if (words.size() > 2)
        return fail("too many arguments", words[2].place);
    if (!is_valid_package_name(words[1].text()))
        return fail("invalid package name", words[1].place);
    return true;
}

bool Parser::apply_config(std::span<Word> words)
{
    if (words.size() < 2)
        return fail("missing section type", words.front().place);
    if (words.size() > 3)
        return fail("too many arguments", words[3].place);
    const Word &type = words[1];
    if (!is_valid_name(type.text()))
        return fail("invalid section type", type.place);
    if (words.size() == 2 || words[2].text().empty()) {
        current_ = &package_.add_unnamed(type.text());
        return true;
    }
    const Word &name = words[2];
    if (!is_valid_name(name.text()))
        return fail("invalid section name", name.place);
    auto [section, added] = package_.find_or_add_named(type.text(), name.text());
    // A name given twice is one section; its later options merge in.
    if (!added && section->type != type.text())
        return fail("section of another type has this name", name.place);
    current_ = section;
    return true;
}

bool Parser::apply_option(std::span<Word> words, Command command)
{
    if (!current_)
        return fail("option outside a section", words.front().place);
    if (words.size() < 2)
        return fail("missing option name", words.front().place);
    if (words.size() < 3)
        return fail("missing value", words[1].place);
    if (words.size() > 3)
        return fail("too many arguments", words[3].place);
    if (!is_valid_name(words[1].text()))
        return fail("invalid option name", words[1].place);
    if (command == Command::list)
        current_->options.add_list_item(words[1].text(), words[2].text());
    else if (!words[2].text().empty()) // `option x ''` neither sets nor clears x
        current_->options.set(words[1].text(), words[2].text());
    return true;
}

} // namespace

std::variant<Package, ParseError> parse_package(std::string_view text, std::string package_name)
{
    Lexer lexer(text);
    Parser parser(std::move(package_name), text.size());
    while (lexer.next_command()) {
        if (!lexer.words().empty() && !parser.apply(lexer.words()))
            return parser.take_error();
    }
    if (lexer.error())
        return *lexer.error();
    Package package = parser.take();
    package.assign_anonymous_names();
    return package;
}

std::string describe(const ParseError &error)
{
    return "Parse error (" + error.reason + ") at line " + std::to_string(error.place.line) +
           ", byte " + std::to_string(error.place.byte);
}

} // namespace quci
