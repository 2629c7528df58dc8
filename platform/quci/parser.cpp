// parser.cpp - the commands of a UCI file: package, config, option, list
// (and their one-letter forms) applied to a package model.
//
// Each command takes its own arguments, then one word more: a word there is
// "too many arguments", an empty one (a joined line that starts with a
// blank) is nothing, and the words after it are the next command: commands
// follow each other on a line without a separator too. After a ';' a
// command must follow (or a comment).
#include "parser.h"

#include <algorithm>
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

    // Reads the commands of the whole text.
    bool read(Lexer &lexer);
    Package take() { return std::move(package_); }
    ParseError take_error() { return std::move(error_); }

private:
    // One command's arguments: the words after its keyword, and past the
    // last an empty word where the commands of the line end.
    class Arguments {
    public:
        Arguments(std::span<const Word> words, const Lexer &lexer, Word &missing)
            : words_(words), lexer_(lexer), missing_(missing)
        {
        }
        const Word &operator[](std::size_t index) const
        {
            if (index < words_.size())
                return words_[index];
            missing_.start = missing_.end = lexer_.command_end();
            return missing_;
        }
        // The words a command of `arity` arguments takes: those and, if
        // there, one word more (which must be empty).
        std::size_t taken(std::size_t arity) const { return std::min(words_.size(), arity + 1); }

    private:
        std::span<const Word> words_;
        const Lexer &lexer_;
        Word &missing_;
    };

    bool fail(std::string reason, TextPlace where)
    {
        error_ = ParseError{std::move(reason), where};
        return false;
    }
    // Applies the command at `at` of the line's words, and steps past it.
    bool command(const Lexer &lexer, std::span<const Word> words, std::size_t &at);
    bool package_command(const Lexer &lexer, const Arguments &args);
    bool config_command(const Lexer &lexer, const Arguments &args);
    bool option_command(const Lexer &lexer, const Arguments &args, const Word &keyword, Command command);
    bool no_more_arguments(const Lexer &lexer, const Word &extra)
    {
        return extra.empty() || fail("too many arguments", lexer.place_after(extra));
    }

    Package package_;
    Section *current_ = nullptr;
    ParseError error_;
    Word missing_; // the empty word past a command's last
};

bool Parser::read(Lexer &lexer)
{
    bool after_separator = false;
    for (;;) {
        const std::optional<Lexer::Next> ended = lexer.read_command();
        if (!ended) {
            error_ = *lexer.error();
            return false;
        }
        const std::span<const Word> words = lexer.words();
        // A line may be empty, but after a ';' a command must follow.
        if (words.empty() && (after_separator || *ended == Lexer::Next::separator))
            return fail("invalid command", lexer.place_of(lexer.command_end()));
        for (std::size_t at = 0; at < words.size();)
            if (!command(lexer, words, at))
                return false;
        after_separator = false;
        switch (*ended) {
        case Lexer::Next::line_end:
            lexer.take_line_end();
            break;
        case Lexer::Next::separator:
            lexer.take_separator();
            // A comment may follow it instead.
            after_separator = lexer.next() != Lexer::Next::comment;
            break;
        default:
            return true;
        }
    }
}

bool Parser::command(const Lexer &lexer, std::span<const Word> words, std::size_t &at)
{
    const Word &keyword = words[at];
    const Arguments args(words.subspan(at + 1), lexer, missing_);
    switch (command_of(keyword.text())) {
    case Command::package:
        at += 1 + args.taken(1);
        return package_command(lexer, args);
    case Command::config:
        at += 1 + args.taken(2);
        return config_command(lexer, args);
    case Command::option:
        at += 1 + args.taken(2);
        return option_command(lexer, args, keyword, Command::option);
    case Command::list:
        at += 1 + args.taken(2);
        return option_command(lexer, args, keyword, Command::list);
    case Command::unknown:
        break;
    }
    return fail("invalid command", lexer.place_at_start(keyword));
}

bool Parser::package_command(const Lexer &lexer, const Arguments &args)
{
    // The file name names the package; the line is only checked.
    if (!is_valid_package_name(args[0].text()))
        return fail("invalid character in name field", lexer.place_after(args[0]));
    return no_more_arguments(lexer, args[1]);
}

bool Parser::config_command(const Lexer &lexer, const Arguments &args)
{
    const std::string_view type = args[0].text();
    const std::string_view name = args[1].text();
    if (type.empty())
        return fail("missing section type", lexer.place_after(args[0]));
    if (!is_valid_type(type))
        return fail("invalid character in type field", lexer.place_after(args[0]));
    if (!name.empty() && !is_valid_name(name))
        return fail("invalid character in name field", lexer.place_after(args[1]));
    if (!no_more_arguments(lexer, args[2]))
        return false;
    if (name.empty()) {
        current_ = &package_.add_anonymous(type);
        return true;
    }
    // A name given again is that section, and its later options merge in.
    current_ = package_.section_named_in_file(type, name);
    return current_ ||
           fail("section of different type overwrites prior section with same name", lexer.place_after(args[1]));
}

bool Parser::option_command(const Lexer &lexer, const Arguments &args, const Word &keyword, Command command)
{
    if (!current_)
        return fail("option/list command found before the first section", lexer.place_at_start(keyword));
    const std::string_view name = args[0].text();
    if (!is_valid_name(name))
        return fail("invalid character in name field", lexer.place_after(args[0]));
    if (!no_more_arguments(lexer, args[2]))
        return false;
    const std::string_view value = args[1].text();
    if (command == Command::list)
        current_->options.add_list_item(name, value);
    else if (!value.empty()) // `option x ''` neither sets nor clears x
        current_->options.set(name, value);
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
