// reading_form.cpp - the form of a reading.
#include "reading_form.h"

#include <variant>

#include "quci/export.h"

namespace quci_test {

// Parses a text with the given reading and flattens the outcome into one string: "refused: " and
// the described error, or the export followed by a line for each section, such as "a named" or a
// made name with "made moved".
std::string reading_form(std::string_view text, quci::Reading reading)
{
    auto parsed = quci::parse_package(text, "test", reading);
    if (const auto *error = std::get_if<quci::ParseError>(&parsed))
        return "refused: " + quci::describe(*error);
    const quci::Package &package = std::get<quci::Package>(parsed);
    std::string form = quci::export_package(package, false, true);
    package.for_each([&](const quci::Section &section) {
        form.append(section.name()).append(section.anonymous() ? " made" : " named");
        form.append(section.name_moved() ? " moved\n" : "\n");
    });
    return form;
}

} // namespace quci_test
