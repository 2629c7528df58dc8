// handshake.cpp - reading `wg show wgclient latest-handshakes` and
// `... endpoints` for the configured peer.
#include "tunnel/handshake.h"

#include <cctype>
#include <ctime>
#include <optional>

#include "common/child_process.h"

namespace wg::tunnel {
namespace {

constexpr const char *tunnel_device = "wgclient";
constexpr long long default_window = 180;
constexpr int wg_timeout_ms = 2000;
// A line a peer: a device of a few thousand peers still fits.
constexpr std::size_t wg_output_bytes = 1024 * 1024;
// Seconds since 1970 in decimal: far beyond any clock, and never beyond
// what a long long holds (19 nines would be).
constexpr std::size_t longest_stamp = 18;
// "[" + the longest IPv6 text + "]:" + a port.
constexpr std::size_t longest_endpoint = 64;

bool is_digits(std::string_view text)
{
    if (text.empty())
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

long long digits_value(std::string_view text)
{
    long long value = 0;
    for (char c : text)
        value = value * 10 + (c - '0');
    return value;
}

// wg reads a configuration line with every blank taken out, so a stored key
// with blanks around it is the key the device runs.
std::string key_as_wg_reads(std::string_view key)
{
    std::string compact;
    for (char c : key)
        if (!std::isspace(static_cast<unsigned char>(c)))
            compact.push_back(c);
    return compact;
}

// An endpoint as wg prints one: "198.51.100.7:51820" or "[2001:db8::7]:51820";
// "(none)" before the peer has one.
std::string endpoint_text(std::optional<std::string_view> value)
{
    if (!value || *value == "(none)" || value->size() > longest_endpoint)
        return {};
    // Letters beyond hex digits come with a link-local address's zone.
    for (char c : *value) {
        const bool address_character = std::isalnum(static_cast<unsigned char>(c)) || c == '.' ||
                                       c == ':' || c == '[' || c == ']' || c == '%';
        if (!address_character)
            return {};
    }
    return std::string(*value);
}

// The value printed for the peer with this key; nullopt when it has no line.
std::optional<std::string_view> peer_value(std::string_view wg_show_output,
                                           std::string_view public_key)
{
    while (!wg_show_output.empty()) {
        const std::size_t end = wg_show_output.find('\n');
        std::string_view line = wg_show_output.substr(0, end);
        wg_show_output =
            end == std::string_view::npos ? std::string_view{} : wg_show_output.substr(end + 1);
        const std::size_t tab = line.find('\t');
        if (tab != std::string_view::npos && line.substr(0, tab) == public_key)
            return line.substr(tab + 1);
    }
    return std::nullopt;
}

// What wg prints; nullopt when it fails (no such device, no wg at all).
std::optional<std::string> wg_show(const char *what)
{
    common::CommandResult shown = common::run_command(
        {"wg", "show", tunnel_device, what}, {}, wg_timeout_ms, wg_output_bytes);
    if (shown.status != 0 || shown.timed_out)
        return std::nullopt;
    return std::move(shown.output);
}

} // namespace

Handshake read_handshake(std::string_view latest_handshakes, std::string_view endpoints,
                         std::string_view public_key, long long now, long long window)
{
    Handshake handshake;
    const std::string key = key_as_wg_reads(public_key);
    if (key.empty())
        return handshake;
    const std::optional<std::string_view> stamp = peer_value(latest_handshakes, key);
    if (stamp && is_digits(*stamp) && stamp->size() <= longest_stamp) {
        const long long at = digits_value(*stamp);
        if (at != 0) {
            const long long age = now - at;
            handshake.seconds_since = age < 0 ? 0 : age;
            handshake.connected = age >= 0 && age < window;
        }
    }
    handshake.endpoint = endpoint_text(peer_value(endpoints, key));
    return handshake;
}

long long handshake_window(Store &store)
{
    const std::string window = store.get("wireguard.global.handshake_window", width::number);
    if (!is_digits(window) || digits_value(window) == 0)
        return default_window;
    return digits_value(window);
}

Handshake tunnel_handshake(std::string_view public_key, long long window)
{
    // A peer without a key has no handshake to ask about.
    if (key_as_wg_reads(public_key).empty())
        return {};
    const std::optional<std::string> latest_handshakes = wg_show("latest-handshakes");
    // A device wg cannot show has no endpoint to show either.
    if (!latest_handshakes)
        return {};
    const std::optional<std::string> endpoints = wg_show("endpoints");
    return read_handshake(*latest_handshakes, endpoints.value_or(""), public_key,
                          static_cast<long long>(std::time(nullptr)), window);
}

} // namespace wg::tunnel
