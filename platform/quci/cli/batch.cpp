// batch.cpp - splitting batch input into command lines.
#include "batch.h"

#include "quci/lexer.h"
#include "quci/parser.h"

namespace quci::cli {

// The whole input is read before anything is returned, so an error near the end also discards the
// commands before it.
std::optional<std::vector<Arguments>> batch_commands(std::string_view input, std::string &problem)
{
    std::vector<Arguments> commands;
    Lexer lexer(input);
    for (;;) {
        // next() only tells what comes; the matching take or read call moves past it, and without
        // that the loop would not advance.
        switch (lexer.next()) {
        case Lexer::Next::end_of_text:
            return commands;
        case Lexer::Next::line_end:
            lexer.take_line_end();
            break;
        case Lexer::Next::separator:
            lexer.take_separator();
            break;
        case Lexer::Next::comment:
            lexer.take_comment();
            break;
        case Lexer::Next::other:
            if (!lexer.read_command().has_value()) {
                problem = describe(*lexer.error());
                return std::nullopt;
            }
            // The words are copied into strings of their own, so the commands outlive the lexer.
            Arguments &words = commands.emplace_back();
            for (const Word &word : lexer.words())
                words.emplace_back(word.text());
        }
    }
}

} // namespace quci::cli
