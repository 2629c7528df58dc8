// batch.cpp - splitting batch input into command lines.
#include "batch.h"

#include "quci/lexer.h"
#include "quci/parser.h"

namespace quci::cli {

std::optional<std::vector<Arguments>> batch_commands(std::string_view input, std::string &problem)
{
    std::vector<Arguments> commands;
    Lexer lexer(input);
    Arguments words;
    Word word;
    const auto end_command = [&] {
        if (!words.empty())
            commands.push_back(std::move(words));
        words.clear();
    };
    for (;;) {
        switch (lexer.next()) {
        case Lexer::Next::end_of_text:
            end_command();
            return commands;
        case Lexer::Next::line_end:
            end_command();
            lexer.take_line_end();
            break;
        case Lexer::Next::separator:
            end_command();
            lexer.take_separator();
            break;
        case Lexer::Next::comment:
            lexer.take_comment();
            break;
        case Lexer::Next::other:
            if (!lexer.read_word(word)) {
                problem = describe(*lexer.error());
                return std::nullopt;
            }
            words.emplace_back(word.text());
        }
    }
}

} // namespace quci::cli
