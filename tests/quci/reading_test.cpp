// reading_test.cpp - lines of the common forms are read whole, a line that
// repeats the start of the line read at its place in the section before is
// taken as known up to its value, and section names are indexed only when
// the load ends: each of these must read every text exactly as the plain
// reading does, word by word with every name looked up as it comes. Lines
// that look like the ones remembered but are not are the danger, so they
// come after sections that set up what is remembered.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <variant>
#include <vector>

#include "quci/names.h"
#include "quci/parser.h"
#include "reading_form.h"

namespace {

using quci::Reading;
using quci_test::reading_form;

void expect_same_readings(const std::string &text)
{
    EXPECT_EQ(reading_form(text, Reading::whole_lines), reading_form(text, Reading::word_by_word))
        << "text:\n" << text;
}

// Two sections of one type, so that their line starts and the start of
// their `config` line are remembered when the case's lines come.
const std::string remembered = "config peers 'a'\n\toption name 'x'\n\toption key 'k'\n\tlist ips '1'\n"
                               "config peers 'b'\n\toption name 'y'\n\toption key 'k2'\n\tlist ips '2'\n";

struct LineCase {
    const char *name;
    std::string lines; // after the remembered sections
};

const LineCase line_cases[] = {
    {"known_lines", "config peers 'c'\n\toption name 'z'\n\toption key 'k3'\n\tlist ips '3'\n"},
    {"bare_values", "config peers c\n\toption name z\n\tlist ips 3\n"},
    {"another_blank_before_the_value", "config peers 'c'\n\toption name  'z'\n"},
    {"comment_after_the_value", "config peers 'c'\n\toption name 'z' # note\n"},
    {"comment_glued_to_the_value", "config peers 'c'\n\toption name z#note\n"},
    {"quotes_glued", "config peers 'c'\n\toption name 'z''w'\n\toption key 'a'\"b\"\n"},
    {"bare_then_quote", "config peers 'c'\n\toption name z'w x'\n"},
    {"separator_after_bare_text", "config peers 'c'\n\toption name z; option key q\n"},
    {"separator_after_the_quote", "config peers 'c'\n\toption name 'z'; option key 'q'\n"},
    {"separator_at_the_line_end", "config peers 'c'\n\toption name 'z';\n"},
    {"backslash_joins_the_next_line", "config peers 'c'\n\toption name 'z' \\\n\toption key 'q'\n"},
    {"backslash_in_a_bare_value", "config peers 'c'\n\toption name z\\ w\n"},
    {"nul_in_the_value", std::string("config peers 'c'\n\toption name 'z\0w'\n\toption key 'q'\n", 45)},
    {"nul_after_the_value", std::string("config peers 'c'\n\toption name 'z'\0\n\toption key 'q'\n", 45)},
    {"line_end_inside_quotes", "config peers 'c'\n\toption name 'z\nw'\n\toption key 'q'\n"},
    {"double_quotes", "config peers 'c'\n\toption name \"z\\\"w\"\n"},
    {"carriage_returns", "config peers 'c'\r\n\toption name 'z'\r\n\tlist ips '3' \r\n"},
    {"empty_value", "config peers 'c'\n\toption name ''\n\toption key 'q'\n"},
    {"empty_list_item", "config peers 'c'\n\toption name 'z'\n\toption key 'q'\n\tlist ips ''\n"},
    {"a_longer_option_name", "config peers 'c'\n\toption name_2 'z'\n\toption named 'w'\n"},
    {"an_option_name_that_is_not_one", "config peers 'c'\n\toption na-me 'z'\n"},
    {"too_many_arguments", "config peers 'c'\n\toption name 'z' 'w'\n"},
    {"list_where_the_option_was", "config peers 'c'\n\tlist name 'z'\n\toption key 'q'\n"},
    {"option_where_the_list_was", "config peers 'c'\n\toption name 'z'\n\toption key 'q'\n\toption ips '3'\n"},
    {"option_given_twice", "config peers 'c'\n\toption name 'z'\n\toption name 'w'\n\toption key 'q'\n"},
    {"list_onto_an_option", "config peers 'c'\n\toption name 'z'\n\tlist name 'w'\n\tlist name 'v'\n"},
    {"list_items_apart", "config peers 'c'\n\tlist ips '3'\n\toption name 'z'\n\tlist ips '4'\n"},
    {"fewer_options", "config peers 'c'\n\toption name 'z'\nconfig peers 'd'\n\toption name 'v'\n\toption key 'q'\n"},
    {"more_options", "config peers 'c'\n\toption name 'z'\n\toption key 'q'\n\tlist ips '3'\n\toption mtu '1'\n"},
    {"other_order", "config peers 'c'\n\toption key 'q'\n\toption name 'z'\n"},
    {"short_forms", "c peers 'c'\n\to name 'z'\n\tl ips '3'\n"},
    {"no_final_line_end", "config peers 'c'\n\toption name 'z'"},
    {"quote_left_open_at_the_end", "config peers 'c'\n\toption name 'z"},
    {"config_with_two_blanks", "config peers  'c'\n\toption name 'z'\n"},
    {"config_type_that_goes_on", "config peers_x 'c'\n\toption name 'z'\n"},
    {"config_type_with_a_dot", "config peers.x 'c'\n"},
    {"config_without_a_name", "config peers\n\toption name 'z'\nconfig peers\n\toption name 'w'\n"},
    {"config_without_a_name_then_named", "config peers\nconfig peers 'c'\nconfig peers\n"},
    {"config_with_a_comment", "config peers 'c' # note\n\toption name 'z'\n"},
    {"config_with_too_many_words", "config peers 'c' 'd'\n"},
    {"config_with_a_bad_name", "config peers 'c-d'\n"},
    {"config_name_again_merges", "config peers 'a'\n\toption name 'z'\n\toption mtu '1'\n"},
    {"config_name_again_at_once", "config peers 'c'\n\toption name 'z'\nconfig peers 'c'\n\toption key 'q'\n"},
    {"config_name_of_another_type", "config rules 'a'\n\toption name 'z'\n"},
    {"config_name_of_another_type_later", "config peers 'c'\nconfig rules 'r'\nconfig rules 'c'\n"},
    {"option_before_any_section_in_more_text", "\toption name 'z'\n"},
    {"error_after_a_conflict", "config rules 'a'\n\toption 'broken\n"},
};

class KnownLines : public testing::TestWithParam<LineCase> {};

TEST_P(KnownLines, ReadAsWordByWord)
{
    expect_same_readings(remembered + GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(Table, KnownLines, testing::ValuesIn(line_cases),
                         [](const testing::TestParamInfo<LineCase> &param) { return std::string(param.param.name); });

TEST(KnownLines, MergeAndConflictComeOutAsUciHasThem)
{
    // The names a fast load indexes at its end: a name given again still
    // merges, and one of another type is refused at its own line.
    const std::string merged = reading_form(remembered + "config peers 'a'\n\toption mtu '1'\n", Reading::whole_lines);
    EXPECT_NE(merged.find("config peers 'a'\n\toption name 'x'\n\toption key 'k'\n\tlist ips '1'\n\toption mtu '1'\n"),
              std::string::npos)
        << merged;
    EXPECT_EQ(reading_form(remembered + "config rules 'b'\n", Reading::whole_lines),
              "refused: Parse error (section of different type overwrites prior section with same name) at line 9, "
              "byte 17");
}

TEST(KnownLines, AnAnonymousNameTakenByANamedSection)
{
    // A named section that holds the made name of a later anonymous one:
    // the anonymous one takes the next free name, as a load by lookup does.
    const std::string taken = quci::anonymous_name(3, "peers");
    expect_same_readings("config peers 'p'\nconfig peers '" + taken + "'\nconfig peers\n\toption name 'z'\n");
    expect_same_readings("config peers\n\toption name 'z'\nconfig peers '" + quci::anonymous_name(1, "peers") +
                         "'\n\toption key 'q'\n");
}

TEST(KnownLines, ATypeWrittenWithAnEscapeOutlivesTheNamesKeptAfterIt)
{
    // The type's text is decoded into the package's own texts, which grow
    // with every section name kept after it; a name given twice makes the
    // load look every name up as it comes, with the type's text in hand.
    // Later lines of the type are taken as known by their start.
    std::string text = "config pe\\ers 's0'\n";
    for (int n = 1; n < 300; ++n)
        text += "config peers 's" + std::to_string(n) + "'\n";
    text += "config peers 's0'\n\toption name 'z'\n";
    expect_same_readings(text);
    EXPECT_NE(reading_form(text, Reading::whole_lines).find("config peers 's0'\n\toption name 'z'\n"),
              std::string::npos);
}

// Texts put together at random from lines of every kind, simple and not:
// the readings must agree on all of them.
TEST(KnownLines, RandomTextsReadAsWordByWord)
{
    const std::vector<std::string> fragments = {
        "config peers 'p1'\n", "config peers 'p2'\n", "config peers\n", "config rules 'r1'\n", "config rules\n",
        "config peers 'p1' # again\n", "config rules 'p2'\n", "c peers p3\n", "config peers_x 'p4'\n",
        "\toption name 'x'\n", "\toption name 'y'\n", "\toption key 'k'\n", "\toption key k2\n", "\tlist ips '1'\n",
        "\tlist ips 2\n", "\toption name ''\n", "\tlist ips ''\n", "\toption name  'z'\n", "\toption name 'a' # c\n",
        "\toption name 'a''b'\n", "\toption name a;b\n", "\toption key 'q'; option name 'w'\n", "\toption key 'q';\n",
        "\toption name 'x' \\\n", "\toption key 'multi\nline'\n", "\toption name \"d\\\"q\"\n", "\toption mtu '1'\r\n",
        "\toption name_2 'x'\n", "\toption na-me 'x'\n", "\toption name 'x' 'y'\n", "\tlist name 'l'\n",
        "\n", "  \n", "# comment\n", std::string("\toption name 'n\0ul'\n", 20), "\toption key 'open\n",
        "package test\n", "\toption name '" + quci::anonymous_name(2, "peers") + "'\n",
        "config peers '" + quci::anonymous_name(3, "peers") + "'\n",
    };
    std::mt19937 random(21);
    for (int text_number = 0; text_number < 3000; ++text_number) {
        std::string text;
        const int lines = 1 + static_cast<int>(random() % 24);
        for (int line = 0; line < lines; ++line)
            text += fragments[random() % fragments.size()];
        if (random() % 4 == 0 && !text.empty())
            text.pop_back(); // no final line end
        expect_same_readings(text);
        if (HasFailure())
            return;
    }
}

} // namespace
