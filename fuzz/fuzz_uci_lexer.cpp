// fuzz_uci_lexer.cpp - the store's fast reading on any bytes. Two rules:
// - any text reads the same through the fast path (lines of the common
//   forms whole, lines known from the section before up to their value,
//   names indexed at the end of the load) as word by word with every name
//   looked up as it comes;
// - values round-trip: the input's pieces, written as option and list
//   values by the store's own writer into sections of one shape (so the
//   lines after the first are known up to their value), read back byte for
//   byte, and the text written from what was read is read the same again.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "export.h"
#include "fuzz_fail.h"
#include "parser.h"
#include "reading_form.h"

namespace {

[[noreturn]] void fail(const std::string &what, std::string_view text)
{
    fuzz::fail("uci lexer: " + what + "\n--- text ---\n" + std::string(text) + "\n---");
}

void check_readings_agree(std::string_view text)
{
    const std::string fast = quci_test::reading_form(text, quci::Reading::whole_lines);
    const std::string plain = quci_test::reading_form(text, quci::Reading::word_by_word);
    if (fast != plain)
        fail("the fast reading differs from the plain one:\n" + fast + "\n--- plain ---\n" + plain, text);
}

// The input cut at each 0x1f into values a file can hold (no NUL byte).
std::vector<std::string> values_of(std::string_view text)
{
    std::vector<std::string> values(1);
    for (char c : text) {
        if (c == '\x1f')
            values.emplace_back();
        else if (c != '\0')
            values.back().push_back(c);
    }
    return values;
}

void check_values_round_trip(std::string_view input)
{
    const std::vector<std::string> values = values_of(input);
    // Each value as a plain option and as a list item of a section, in
    // sections of the same options so later lines are known ones.
    std::string text;
    for (std::size_t at = 0; at < values.size(); ++at) {
        text += "config peers 'p" + std::to_string(at) + "'\n";
        text += "\toption name 'n'\n";
        if (!values[at].empty()) // `option x ''` is no option
            text += "\toption value " + quci::quote(values[at]) + "\n";
        text += "\tlist items " + quci::quote(values[at]) + "\n\tlist items 'last'\n";
    }
    auto parsed = quci::parse_package(text, "wireguard");
    if (const auto *error = std::get_if<quci::ParseError>(&parsed))
        fail("the writer's text is refused: " + quci::describe(*error), text);
    const quci::Package &package = std::get<quci::Package>(parsed);
    for (std::size_t at = 0; at < values.size(); ++at) {
        const quci::Section *section = package.find("p" + std::to_string(at));
        if (!section)
            fail("section p" + std::to_string(at) + " is missing", text);
        const std::optional<quci::Option> value = section->options().find("value");
        if (!values[at].empty() && (!value || value->value != values[at]))
            fail("value " + std::to_string(at) + " does not read back", text);
        const std::optional<quci::Option> items = section->options().find("items");
        if (!items || items->joined() != values[at] + " last")
            fail("list item " + std::to_string(at) + " does not read back", text);
    }
    check_readings_agree(text);
    const std::string written = quci::export_package(package, false);
    auto again = quci::parse_package(written, "wireguard");
    if (std::holds_alternative<quci::ParseError>(again) || !quci::same_content(package, std::get<quci::Package>(again)))
        fail("the written form reads back as another package", written);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char *>(data), size);
    check_readings_agree(input);
    check_values_round_trip(input);
    return 0;
}
