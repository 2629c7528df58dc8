// fuzz_wg_show.cpp - what `wg show wgclient latest-handshakes` and
// `... endpoints` print, read for a peer's key, on any text: the handshake
// answered is one the clock allows, "connected" only within the window,
// and an endpoint only as wg printed it for that very key.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_fail.h"
#include "tunnel/handshake.h"

namespace {

[[noreturn]] void fail(const std::string &what) { fuzz::fail("wg show: " + what); }

// The input as the key, the two outputs and the window, split at NUL bytes.
std::string_view next_part(std::string_view &rest)
{
    const std::size_t end = rest.find('\0');
    const std::string_view part = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    return part;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    std::string_view rest(reinterpret_cast<const char *>(data), size);
    const std::string_view key = next_part(rest);
    const std::string_view latest_handshakes = next_part(rest);
    const std::string_view endpoints = next_part(rest);
    constexpr long long now = 1700000000;
    const long long window = 1 + static_cast<long long>(rest.size() % 400);
    const wg::tunnel::Handshake handshake =
        wg::tunnel::read_handshake(latest_handshakes, endpoints, key, now, window);
    if (handshake.seconds_since < -1)
        fail("a handshake age below -1");
    if (handshake.connected && (handshake.seconds_since < 0 || handshake.seconds_since >= window))
        fail("connected outside the window");
    if (handshake.endpoint.size() > 64)
        fail("an endpoint longer than any address and port");
    for (char c : handshake.endpoint)
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\0')
            fail("an endpoint holding a blank or a line end");
    if (!handshake.endpoint.empty() &&
        std::string_view(endpoints).find("\t" + handshake.endpoint) == std::string_view::npos)
        fail("an endpoint that wg did not print");
    return 0;
}
