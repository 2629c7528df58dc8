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
#include <optional>
#include <span>

#include "known_lines.h"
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
    Parser(Package &package, Reading reading, Package::Reader::Names names)
        : reader_(package, names), reading_(reading)
    {
    }

    // Reads the commands of the whole text.
    bool read(Lexer &lexer);
    // False when names must be looked up as they come (see Package::Reader).
    bool finish() { return reader_.finish(); }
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
    // Applies a simple line; false when it must be read word by word
    // instead (to be refused there, with the place the error is at).
    bool simple_line(const Lexer &lexer, const SimpleLine &line);
    // Reads and applies a line that repeats, up to its value, the line at
    // the same place in the section of its type before.
    bool known_line(Lexer &lexer, SimpleLine &line);
    // The same for a `config` line like one of the last read.
    bool known_config_line(Lexer &lexer, SimpleLine &line);
    // Applies the command at `at` of the line's words, and steps past it.
    bool command(const Lexer &lexer, std::span<const Word> words, std::size_t &at);
    bool package_command(const Lexer &lexer, const Arguments &args);
    bool config_command(const Lexer &lexer, const Arguments &args);
    bool option_command(const Lexer &lexer, const Arguments &args, const Word &keyword, Command command);
    bool no_more_arguments(const Lexer &lexer, const Word &extra)
    {
        return extra.empty() || fail("too many arguments", lexer.place_after(extra));
    }

    // A `config` line: the section read into next, or null (a conflict).
    Section *config(std::string_view type, std::string_view name);
    // The option lines remembered are those of the section read into.
    void remember_lines_of_section()
    {
        known_.read_into_type(reader_.reading_newest() ? std::optional(reader_.newest_type()) : std::nullopt);
    }

    Package::Reader reader_;
    Reading reading_;
    KnownLines known_;
    ParseError error_;
    Word missing_; // the empty word past a command's last
};

bool Parser::simple_line(const Lexer &lexer, const SimpleLine &line)
{
    switch (line.kind) {
    case SimpleLine::Kind::blank:
        return true;
    case SimpleLine::Kind::config:
        if (!is_valid_type(line.first) || !config(line.first, line.second))
            return false;
        if (reader_.reading_newest())
            known_.remember_config(lexer.cursor(), line, reader_.newest_type());
        return true;
    case SimpleLine::Kind::option:
    case SimpleLine::Kind::list:
        break;
    }
    if (!reader_.has_section())
        return false;
    const bool is_list = line.kind == SimpleLine::Kind::list;
    if (!is_list && line.second.empty())
        return true; // `option x ''` neither sets nor clears x
    const bool newest = reader_.reading_newest();
    const std::size_t place = reader_.newest_count();
    reader_.option(line.first, line.second, is_list);
    // Remembered where it came as the next option, not merged into one before.
    if (newest && reader_.newest_count() == place + 1)
        known_.remember_option(lexer.cursor(), line, place, reader_.newest_entry(place));
    return true;
}

Section *Parser::config(std::string_view type, std::string_view name)
{
    Section *section = reader_.config(type, name);
    if (section)
        remember_lines_of_section();
    return section;
}

bool Parser::known_config_line(Lexer &lexer, SimpleLine &line)
{
    const KnownLines::Start *start = known_.config_line(lexer.cursor(), lexer.end_of_text());
    if (!start || !lexer.read_config_rest(lexer.cursor() + start->bytes.size(), line))
        return false;
    // A name of another type there is refused where the line is read word by word.
    if (!reader_.config_of_type(start->number, line.second))
        return false;
    remember_lines_of_section();
    return true;
}

bool Parser::known_line(Lexer &lexer, SimpleLine &line)
{
    if (!reader_.reading_newest())
        return false;
    const KnownLines::Start *start = known_.option_line(reader_.newest_count(), lexer.cursor(), lexer.end_of_text());
    if (!start || !lexer.read_line_rest(lexer.cursor() + start->bytes.size(), line))
        return false;
    // `option x ''` neither sets nor clears x.
    if ((start->number & 1) || !line.second.empty())
        reader_.known_option(start->number, line.second);
    return true;
}

bool Parser::read(Lexer &lexer)
{
    bool after_separator = false;
    SimpleLine line;
    for (;;) {
        if (reading_ == Reading::whole_lines && lexer.at_line_start() &&
            (known_line(lexer, line) || known_config_line(lexer, line) ||
             (lexer.read_simple_line(line) && simple_line(lexer, line)))) {
            lexer.take_simple_line(line);
            if (line.end == lexer.end_of_text())
                return true;
            continue;
        }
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
    // A name given again is that section, and its later options merge in.
    return config(type, name) ||
           fail("section of different type overwrites prior section with same name", lexer.place_after(args[1]));
}

bool Parser::option_command(const Lexer &lexer, const Arguments &args, const Word &keyword, Command command)
{
    if (!reader_.has_section())
        return fail("option/list command found before the first section", lexer.place_at_start(keyword));
    const std::string_view name = args[0].text();
    if (!is_valid_name(name))
        return fail("invalid character in name field", lexer.place_after(args[0]));
    if (!no_more_arguments(lexer, args[2]))
        return false;
    const std::string_view value = args[1].text();
    // `option x ''` neither sets nor clears x.
    if (command == Command::list || !value.empty())
        reader_.option(name, value, command == Command::list);
    return true;
}

// Reads the package's bytes into it, the first `split` of them before the
// rest as one text that starts at a line start (see append.h). The error
// if there is one; `names_repeat`: a name came twice where names are
// indexed at the end.
std::optional<ParseError> read_into(Package &package, std::size_t split, Reading reading,
                                    Package::Reader::Names names, bool &error_in_more, bool &names_repeat)
{
    const std::string_view text = package.file_bytes();
    Parser parser(package, reading, names);
    error_in_more = false;
    Lexer lexer(text.substr(0, split));
    if (!parser.read(lexer))
        return parser.take_error();
    if (split < text.size()) {
        error_in_more = true;
        Lexer after(text.substr(split), lexer.lines());
        if (!parser.read(after))
            return parser.take_error();
        error_in_more = false;
    }
    names_repeat = !parser.finish();
    return std::nullopt;
}

std::variant<Package, ParseError> parse_all(FileBytes bytes, std::size_t split, const std::string &name,
                                            bool &error_in_more, Reading reading)
{
    error_in_more = false;
    if (bytes.size() > max_package_bytes)
        return ParseError{"file too large", {}};
    using Names = Package::Reader::Names;
    Package package(name, std::move(bytes));
    bool names_repeat = false;
    if (reading == Reading::whole_lines) {
        if (!read_into(package, split, reading, Names::indexed_at_end, error_in_more, names_repeat) &&
            !names_repeat)
            return package;
        // A name came twice, or the text is refused: read again, looking
        // every name up as it comes, which merges sections and finds the
        // first error as uci does.
        package = Package(name, package.take_file_bytes());
    }
    if (std::optional<ParseError> error =
            read_into(package, split, reading, Names::looked_up, error_in_more, names_repeat))
        return std::move(*error);
    return package;
}

} // namespace

std::variant<Package, ParseError> parse_package(FileBytes bytes, std::string package_name, Reading reading)
{
    bool error_in_more = false;
    const std::size_t size = bytes.size();
    return parse_all(std::move(bytes), size, package_name, error_in_more, reading);
}

std::variant<Package, ParseError> parse_package(std::string_view text, std::string package_name, Reading reading)
{
    return parse_package(FileBytes(text), std::move(package_name), reading);
}

std::variant<Package, ParseError> parse_package(std::string_view text, std::string_view more,
                                                std::string package_name, bool &error_in_more)
{
    FileBytes bytes;
    bytes.make_room(text.size() + more.size());
    bytes.append(text);
    bytes.append(more);
    return parse_all(std::move(bytes), text.size(), package_name, error_in_more, Reading::whole_lines);
}

std::string describe(const ParseError &error)
{
    return "Parse error (" + error.reason + ") at line " + std::to_string(error.place.line) +
           ", byte " + std::to_string(error.place.byte);
}

} // namespace quci
