// parse_test.cpp - UCI text in, UCI's written form out; and every text the
// real tools refuse, refused with its reason and line.
#include <gtest/gtest.h>

#include <variant>

#include "quci/export.h"
#include "quci/names.h"
#include "quci/parser.h"

namespace {

// Runs UCI texts through quci::parse_package and compares the outcome with tables written out by
// hand. Texts to be accepted go through written_form, which parses and exports, and are checked
// twice: against the expected form, and by reading that form again. Texts to be refused are parsed
// directly, and the reason and line of the error are compared. The single tests after the tables
// look at the wording of an error, at the package line, and at the names of anonymous sections,
// which the exported form leaves out and which are therefore read from the package itself.
struct SyntaxCase {
    const char *name;
    // A std::string because some rows carry a NUL byte, which would end a C string. In one of them
    // `'c`, NUL, `gone`, a line end and `d'` is read as cd: the rest of the line after the NUL is
    // lost together with its line end.
    std::string text;
    std::string written; // the form a commit writes
};

// A refused text comes back as "error: " and its description, so an unexpected refusal shows its
// reason in the failed comparison instead of throwing from std::get.
std::string written_form(const std::string &text)
{
    auto parsed = quci::parse_package(text, "test");
    if (auto *error = std::get_if<quci::ParseError>(&parsed))
        return "error: " + quci::describe(*error);
    // With false the form has no package line, even for texts that contain one.
    return quci::export_package(std::get<quci::Package>(parsed), false);
}

// The name an anonymous section at `position` gets.
std::string anon(std::size_t position, const char *type)
{
    return quci::anonymous_name(position, type);
}

// What a semicolon does depends on what stands before it: in `option b 'c' ;list d "e"` the list
// is read, but in `option b c;list d e` the bare c ends the line and the list is dropped. An empty
// option is skipped and leaves an earlier value alone, while an empty list item is kept. An option
// that replaces a list keeps the list's place: items 1 and 2 of b, then c 3, then option b 4 come
// out as b 4, c 3.
const SyntaxCase syntax_cases[] = {
    {"plain", "config peers 'peer_1'\n\toption name 'home'\n\tlist ips '10.0.0.1'\n",
     "\nconfig peers 'peer_1'\n\toption name 'home'\n\tlist ips '10.0.0.1'\n\n"},
    {"one_letter_forms_and_package_line", "p test\nc peers peer_1\no name home\nl ips a\nl ips b\n",
     "\nconfig peers 'peer_1'\n\toption name 'home'\n\tlist ips 'a'\n\tlist ips 'b'\n\n"},
    {"package_line_later_is_ignored", "config a 'x'\npackage other\noption b c\n",
     "\nconfig a 'x'\n\toption b 'c'\n\n"},
    {"semicolons", "config a 'x'; option b 'c' ;list d \"e\";option f 'g;h'\n",
     "\nconfig a 'x'\n\toption b 'c'\n\tlist d 'e'\n\toption f 'g;h'\n\n"},
    {"comment_after_separator", "config a x\noption b y ; # note\n", "\nconfig a 'x'\n\toption b 'y'\n\n"},
    {"semicolon_after_bare_text_ends_the_line", "config a 'x'; option b c;list d e\noption f g\n",
     "\nconfig a 'x'\n\toption b 'c'\n\toption f 'g'\n\n"},
    {"single_quotes_keep_backslash", "config a x\noption b 'c\\d\\'\n",
     "\nconfig a 'x'\n\toption b 'c\\d\\'\n\n"},
    {"double_quote_escapes", "config a x\noption b \"q\\\"r\\\\s\\nt\"\n",
     "\nconfig a 'x'\n\toption b 'q\"r\\snt'\n\n"},
    {"bare_backslash_keeps_next", "config a x\noption b c\\ d\\'e\n",
     "\nconfig a 'x'\n\toption b 'c d'\\''e'\n\n"},
    {"glued_quotes", "config a x\noption b 'x'\"y\"\noption c x'y z'w\noption d \"\"'' \n",
     "\nconfig a 'x'\n\toption b 'xy'\n\toption c 'xy zw'\n\n"},
    {"quote_in_single_quotes", "config a x\noption b 'it'\\''s'\n",
     "\nconfig a 'x'\n\toption b 'it'\\''s'\n\n"},
    {"comments", "# head\nconfig a x # after\n  # indented\noption b c#d\noption e '#f' # g\noption h \"i#j\"\n",
     "\nconfig a 'x'\n\toption b 'c'\n\toption e '#f'\n\toption h 'i#j'\n\n"},
    {"comment_right_after_quote", "config a x\noption b 'c'#d e f\n", "\nconfig a 'x'\n\toption b 'c'\n\n"},
    {"multi_line_quoted_values", "config a x\noption b 'one\ntwo'\noption c \"three\nfour\"\n",
     "\nconfig a 'x'\n\toption b 'one\ntwo'\n\toption c 'three\nfour'\n\n"},
    {"backslash_newline_joins", "config a x\noption b foo\\\nbar\noption c \"baz\\\nqux\"\noption d \\\ne\n",
     "\nconfig a 'x'\n\toption b 'foobar'\n\toption c 'bazqux'\n\toption d 'e'\n\n"},
    {"nul_joins_the_next_line_inside_quotes", std::string("config a x\noption b 'c") + '\0' + "gone\nd'\n",
     "\nconfig a 'x'\n\toption b 'cd'\n\n"},
    {"nul_ends_a_comment_on_the_next_line", std::string("config a x\n# note") + '\0' + "\noption b c\noption d e\n",
     "\nconfig a 'x'\n\toption d 'e'\n\n"},
    {"backslash_before_nul_keeps_the_next_line_start", std::string("config a x\noption b c\\") + '\0' + "\nd\n",
     "\nconfig a 'x'\n\toption b 'cd'\n\n"},
    {"types_are_written_to_read_back", "config 'a#b' s1\nconfig \"it's\" s2\nconfig 'x\\y;z' s3\nconfig wifi-iface s4\n",
     "\nconfig 'a#b' 's1'\n\nconfig 'it'\\''s' 's2'\n\nconfig 'x\\y;z' 's3'\n\nconfig wifi-iface 's4'\n\n"},
    {"crlf", "config a 'x'\r\n\toption b 'c'\r\n\tlist d e\r\n\r\n",
     "\nconfig a 'x'\n\toption b 'c'\n\tlist d 'e'\n\n"},
    {"cr_kept_inside_multi_line_quote", "config a x\r\noption b 'one\r\ntwo'\r\n",
     "\nconfig a 'x'\n\toption b 'one\r\ntwo'\n\n"},
    {"backslash_crlf_joins", "config a x\r\noption b foo\\\r\nbar\r\n",
     "\nconfig a 'x'\n\toption b 'foobar'\n\n"},
    {"no_final_newline", "config a x\n\toption b 'c'", "\nconfig a 'x'\n\toption b 'c'\n\n"},
    {"empty_file", "", "\n"},
    {"only_blanks_and_comments", "\n  \t\n# nothing\n\n", "\n"},
    {"anonymous_sections", "config zone\noption name lan\nconfig zone ''\noption name wan\n",
     "\nconfig zone\n\toption name 'lan'\n\nconfig zone\n\toption name 'wan'\n\n"},
    {"empty_option_ignored", "config a x\noption b c\noption b ''\noption d \"\"\n",
     "\nconfig a 'x'\n\toption b 'c'\n\n"},
    {"empty_list_item_kept", "config a x\nlist b ''\nlist b c\n",
     "\nconfig a 'x'\n\tlist b ''\n\tlist b 'c'\n\n"},
    {"duplicate_name_merges_in_place",
     "config t 's'\noption a 1\noption b 2\nconfig t 'u'\nconfig t 's'\noption a 3\noption c 4\n",
     "\nconfig t 's'\n\toption a '3'\n\toption b '2'\n\toption c '4'\n\nconfig t 'u'\n\n"},
    {"option_replaces_list_in_place", "config a x\nlist b 1\nlist b 2\noption c 3\noption b 4\n",
     "\nconfig a 'x'\n\toption b '4'\n\toption c '3'\n\n"},
    {"list_after_option_extends_it", "config a x\noption b 1\nlist b 2\n",
     "\nconfig a 'x'\n\tlist b '1'\n\tlist b '2'\n\n"},
    {"quoted_keywords_and_names", "'config' \"zone\" 'lan'\n'option' 'name' 'x y'\n",
     "\nconfig zone 'lan'\n\toption name 'x y'\n\n"},
    {"every_word_built_from_pieces", "\"con\"fig 'zo'ne na\\me\n\"o\"ption 'na'me va\\l'ue'\n",
     "\nconfig zone 'name'\n\toption name 'value'\n\n"},
    {"quote_in_value_written_escaped", "config a x\noption b \"it's 'q'\"\n",
     "\nconfig a 'x'\n\toption b 'it'\\''s '\\''q'\\'''\n\n"},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// SyntaxCase. Without it a failure would print the bytes of the row instead of its name.
void PrintTo(const SyntaxCase &syntax_case, std::ostream *out)
{
    *out << syntax_case.name;
}

class Syntax : public testing::TestWithParam<SyntaxCase> {};

TEST_P(Syntax, ReadsAndWritesAsUciDoes)
{
    EXPECT_EQ(written_form(GetParam().text), GetParam().written);
}

// The written form must be a fixed point. This catches output that looks right but reads
// differently: the type a#b written without quotes would be cut at the # as a comment.
TEST_P(Syntax, WrittenFormReadsBackTheSame)
{
    const std::string once = written_form(GetParam().text);
    EXPECT_EQ(written_form(once), once);
}

// The row's name becomes part of the test's name, so it must be unique in its table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, Syntax, testing::ValuesIn(syntax_cases),
                         [](const auto &test_case) { return std::string(test_case.param.name); });

struct ErrorCase {
    const char *name;
    std::string text;
    std::string reason;
    std::size_t line;
};

const ErrorCase error_cases[] = {
    {"option_before_config", "option a b\n", "option/list command found before the first section", 1},
    {"list_before_config", "\n\nlist a b\n", "option/list command found before the first section", 3},
    {"config_without_type", "config\n", "missing section type", 1},
    {"type_with_a_tab", "config 'bad\ttype' x\n", "invalid character in type field", 1},
    {"type_with_a_control_byte", "config 'bad\x7ftype' x\n", "invalid character in type field", 1},
    {"bad_section_name", "config t bad.name\n", "invalid character in name field", 1},
    {"config_too_many_words", "config t n x\n", "too many arguments", 1},
    {"same_name_other_type", "config t s\noption a b\nconfig u s\n",
     "section of different type overwrites prior section with same name", 3},
    {"bad_option_name", "config t s\n\toption allowed-ips x\n", "invalid character in name field", 2},
    {"option_one_word_too_many", "config t s\noption a b c\n", "too many arguments", 2},
    {"list_one_word_too_many", "config t s\nlist a 'b' c\n", "too many arguments", 2},
    {"option_without_name", "config t s\noption\n", "invalid character in name field", 2},
    {"option_name_lost_to_a_join", "config t s\noption \\\n a b\n", "invalid character in name field", 3},
    {"unknown_command", "config t s\nfrobnicate x\n", "invalid command", 2},
    {"empty_command_after_separator", "config t 's';\n", "invalid command", 1},
    {"single_quote_left_open", "config t s\noption a 'b\nc\n", "EOF with unterminated '", 3},
    {"double_quote_left_open", "config t s\noption a \"b\\\"\n", "EOF with unterminated \"", 2},
    {"package_without_name", "package\n", "invalid character in name field", 1},
    {"error_after_good_sections", "config t s\noption a b\nconfig t u\noption c d e\n", "too many arguments", 4},
};

void PrintTo(const ErrorCase &error_case, std::ostream *out)
{
    *out << error_case.name;
}

// A fixture of its own, since TestWithParam is bound to one parameter type.
class SyntaxError : public testing::TestWithParam<ErrorCase> {};

TEST_P(SyntaxError, IsRefusedWithReasonAndLine)
{
    auto parsed = quci::parse_package(GetParam().text, "test");
    // Stops the test here if the text was accepted, because std::get below would throw on a
    // package.
    ASSERT_TRUE(std::holds_alternative<quci::ParseError>(parsed));
    const auto &error = std::get<quci::ParseError>(parsed);
    EXPECT_EQ(error.reason, GetParam().reason);
    EXPECT_EQ(error.place.line, GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(Table, SyntaxError, testing::ValuesIn(error_cases),
                         [](const auto &test_case) { return std::string(test_case.param.name); });

// The second line has 14 bytes before its line end: two blanks, six for `option`, and three single
// letters each with a blank before it. Byte 15 is thus the line end, counted from 1, where the
// surplus word is complete.
TEST(ParseErrorText, NamesReasonLineAndByte)
{
    auto parsed = quci::parse_package("config t s\n  option a b c\n", "test");
    ASSERT_TRUE(std::holds_alternative<quci::ParseError>(parsed));
    EXPECT_EQ(quci::describe(std::get<quci::ParseError>(parsed)),
              "Parse error (too many arguments) at line 2, byte 15");
}

TEST(AnonymousNames, ComeFromPositionAmongAllSectionsAndType)
{
    auto parsed = quci::parse_package("config zone\nconfig rule 'r'\nconfig zone\nconfig forwarding\n", "fw");
    const auto &package = std::get<quci::Package>(parsed);
    // Two counts are in play: at() takes an index from 0 among sections of one type, while a made
    // name uses the position from 1 among all sections, named ones included. The second zone is at
    // index 1 but in position 3, because the rule stands between.
    EXPECT_EQ(package.at("zone", 0)->name(), anon(1, "zone"));
    EXPECT_EQ(package.at("zone", 1)->name(), anon(3, "zone"));
    EXPECT_EQ(package.at("forwarding", 0)->name(), anon(4, "forwarding"));
    // Cutting the first five characters, cfg01, leaves the part that depends on the type.
    EXPECT_NE(anon(1, "zone").substr(5), anon(1, "forwarding").substr(5));
    EXPECT_EQ(anon(1, "zone").substr(0, 5), "cfg01");
    // The position is written in hexadecimal with at least two digits and grows when it needs
    // more, so here the prefix is six characters long.
    EXPECT_EQ(anon(0x1a2, "zone").substr(0, 6), "cfg1a2");
}

TEST(AnonymousNames, MoveAsideForNamedSectionsThatLookTheSame)
{
    // A file may name a section like a later anonymous one; the named one
    // keeps its name, and the anonymous one takes the next free one rather
    // than sharing it (uci gives both one name).
    const std::string taken = anon(2, "zone");
    auto parsed = quci::parse_package("config zone '" + taken + "'\noption a 1\nconfig zone\noption b 2\n", "fw");
    const auto &package = std::get<quci::Package>(parsed);
    // The sections are dereferenced by index below, so a wrong count has to end the test first.
    ASSERT_EQ(package.count("zone"), 2u);
    EXPECT_EQ(package.at("zone", 0)->name(), taken);
    // Compares pointers: looking up the name must lead to the named section itself, not to the
    // anonymous one that would have had the same name.
    EXPECT_EQ(package.find(taken), package.at("zone", 0));
    EXPECT_EQ(package.at("zone", 1)->name(), quci::anonymous_name(2, "zone", 1));
    // A section named later with the name it moved to takes that too, and
    // the anonymous section moves on again.
    const std::string moved = quci::anonymous_name(2, "zone", 1);
    // The anonymous section is second in the file. Its first name is held by the section before it
    // and its next one by the section after it, so it ends with the third, made with 2 as the last
    // argument.
    auto later = quci::parse_package("config zone '" + taken + "'\nconfig zone\nconfig zone '" + moved + "'\n", "fw");
    const auto &again = std::get<quci::Package>(later);
    ASSERT_EQ(again.count("zone"), 3u);
    EXPECT_EQ(again.at("zone", 1)->name(), quci::anonymous_name(2, "zone", 2));
    EXPECT_EQ(again.find(moved), again.at("zone", 2));
}

// The package line takes the name passed to parse_package, since the text has none. The empty line
// after it is the one that the form without a package line starts with.
TEST(Export, AddsPackageLineFirst)
{
    auto parsed = quci::parse_package("config a 'x'\n", "net");
    EXPECT_EQ(quci::export_package(std::get<quci::Package>(parsed), true), "package net\n\nconfig a 'x'\n\n");
}

} // namespace
