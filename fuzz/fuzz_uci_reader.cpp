// fuzz_uci_reader.cpp - the store's reader on any bytes: a text it accepts
// must come back from its own written form as the same package, and that
// written form must be a fixed point (what a commit writes, a later load
// reads back unchanged).
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "export.h"
#include "fuzz_fail.h"
#include "parser.h"

namespace {

[[noreturn]] void fail(const std::string &what, const std::string &written)
{
    fuzz::fail("uci round trip: " + what + "\n--- written form ---\n" + written + "\n---");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    auto first = quci::parse_package(text, "wireguard");
    if (std::holds_alternative<quci::ParseError>(first)) {
        // The message is what a user sees; building it must hold too.
        (void)quci::describe(std::get<quci::ParseError>(first));
        return 0;
    }
    const quci::Package &loaded = std::get<quci::Package>(first);
    for (bool with_package_line : {false, true}) {
        const std::string written = quci::export_package(loaded, with_package_line);
        auto again = quci::parse_package(written, "wireguard");
        if (std::holds_alternative<quci::ParseError>(again))
            fail(quci::describe(std::get<quci::ParseError>(again)), written);
        const quci::Package &reloaded = std::get<quci::Package>(again);
        if (!quci::same_content(loaded, reloaded))
            fail("the written form reads back as another package", written);
        if (quci::export_package(reloaded, with_package_line) != written)
            fail("the written form is not written again the same", written);
    }
    return 0;
}
