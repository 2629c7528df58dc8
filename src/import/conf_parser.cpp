// conf_parser.cpp - the line parser of WireGuard configuration files:
// key = value lines, section headers and comments, five required keys.
#include "import/conf_parser.h"

#include <strings.h>

#include "frame/text_checks.h"
#include "import/addresses.h"
#include "import/pieces.h"

namespace wg::import {
namespace {

enum class Storing {
    key_text,      // the value with the "=" the split took away put back
    joined_blank,  // appended after ", "
    joined,        // appended after ","
    replaced,      // the last line wins
};

struct KeySpec {
    const char *name;
    ConfigKey key;
    Storing storing;
    std::size_t width;
    std::string ConfigValues::*text;
};

constexpr KeySpec key_specs[] = {
    {"PrivateKey", ConfigKey::private_key, Storing::key_text, key_text_width,
     &ConfigValues::private_key},
    {"Address", ConfigKey::address, Storing::joined_blank, list_text_width, &ConfigValues::address},
    {"DNS", ConfigKey::dns, Storing::joined_blank, list_text_width, &ConfigValues::dns},
    {"PublicKey", ConfigKey::public_key, Storing::key_text, key_text_width,
     &ConfigValues::public_key},
    {"AllowedIPs", ConfigKey::allowed_ips, Storing::joined, allowed_ips_width,
     &ConfigValues::allowed_ips},
    {"Endpoint", ConfigKey::endpoint, Storing::replaced, list_text_width, &ConfigValues::endpoint},
    {"ListenPort", ConfigKey::listen_port, Storing::replaced, number_text_width,
     &ConfigValues::listen_port},
    {"PresharedKey", ConfigKey::preshared_key, Storing::key_text, key_text_width,
     &ConfigValues::preshared_key},
    {"MTU", ConfigKey::mtu, Storing::replaced, number_text_width, &ConfigValues::mtu},
    {"PersistentKeepalive", ConfigKey::persistent_keepalive, Storing::replaced,
     number_text_width, &ConfigValues::persistent_keepalive},
};

constexpr ConfigKey required_keys[] = {ConfigKey::private_key, ConfigKey::address,
                                       ConfigKey::public_key, ConfigKey::allowed_ips,
                                       ConfigKey::endpoint};

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

struct ParseState {
    ParsedConfig &config;
    int peer_sections = 0;

    // The first fault is the one reported; the rest of the file is still
    // read, as the flags of every key stay meaningful.
    void reject(std::string why)
    {
        if (!config.refusal)
            config.refusal = Refusal{std::move(why)};
    }
};

std::string line_label(int number) { return "line " + std::to_string(number); }

const KeySpec *find_key(const std::string &name)
{
    for (const KeySpec &spec : key_specs)
        if (strcasecmp(spec.name, name.c_str()) == 0)
            return &spec;
    return nullptr;
}

const KeySpec &spec_of(ConfigKey key)
{
    for (const KeySpec &spec : key_specs)
        if (spec.key == key)
            return spec;
    return key_specs[0];
}

// The line as the parser looks at it: trimmed, its carriage return gone
// and a "#" comment after a value cut away. Empty for a line to skip.
std::string_view meaningful_part(std::string_view line)
{
    line = trimmed(line);
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    if (line.empty() || line.front() == '#')
        return {};
    const std::size_t comment = line.find('#');
    if (comment == std::string_view::npos)
        return line;
    return trimmed(line.substr(0, comment));
}

void read_header(std::string_view header, ParseState &state)
{
    // Sections are not told apart, so a second server's values would merge
    // into the first's: one peer with one server's key and both servers'
    // networks.
    if (header.size() == 6 && strncasecmp(header.data(), "[Peer]", 6) == 0 &&
        ++state.peer_sections == 2)
        state.reject("more than one [Peer] section");
}

// Why "key = value" could not be split into a key and a value.
std::string split_fault(std::string_view line, int number)
{
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos)
        return line_label(number) + " is not a key = value line";
    if (trimmed(line.substr(0, equals)).empty())
        return line_label(number) + " has no key";
    return line_label(number) + " has no value";
}

void store_value(const KeySpec &spec, std::string_view value, int number, ParseState &state)
{
    std::string &text = state.config.values.*spec.text;
    std::string stored;
    switch (spec.storing) {
    case Storing::key_text:
        stored = std::string(value) + "=";
        break;
    case Storing::joined_blank:
        stored = text.empty() ? std::string(value) : text + ", " + std::string(value);
        break;
    case Storing::joined:
        stored = text.empty() ? std::string(value) : text + "," + std::string(value);
        break;
    case Storing::replaced:
        stored = value;
        break;
    }
    if (stored.size() + 1 > spec.width) {
        const bool joined = spec.storing == Storing::joined || spec.storing == Storing::joined_blank;
        state.reject(line_label(number) + ": " + spec.name +
                     (joined && !text.empty() ? " lines are too long together" : " is too long"));
        return;
    }
    text = std::move(stored);
}

void read_assignment(std::string_view line, int number, ParseState &state)
{
    const std::vector<std::string_view> pieces = split_pieces(line, "=", 2);
    if (pieces.size() != 2) {
        state.reject(split_fault(line, number));
        return;
    }
    const KeySpec *spec = find_key(std::string(pieces[0]));
    if (!spec)
        return;
    state.config.seen[static_cast<std::size_t>(spec->key)] = true;
    if (holds_control_character(pieces[1], true))
        state.reject(line_label(number) + " holds a control character");
    else
        store_value(*spec, pieces[1], number, state);
}

void read_lines(std::string_view text, ParseState &state)
{
    if (text.substr(0, byte_order_mark.size()) == byte_order_mark)
        text.remove_prefix(byte_order_mark.size());
    int number = 0;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        ++number;
        const std::string_view line = meaningful_part(text.substr(start, end - start));
        if (!line.empty() && line.front() == '[')
            read_header(line, state);
        else if (!line.empty())
            read_assignment(line, number, state);
        start = end + 1;
    }
}

void check_required_keys(ParseState &state)
{
    for (ConfigKey key : required_keys)
        if (!state.config.has(key))
            state.reject(std::string("no ") + spec_of(key).name + " line");
}

void check_addresses(ParseState &state)
{
    const std::string &address = state.config.values.address;
    if (!address.empty())
        if (Verdict refusal = split_addresses(address).refusal)
            state.reject(std::move(refusal->reason));
}

} // namespace

ParsedConfig parse_config(std::string_view text)
{
    ParsedConfig config;
    ParseState state{config};
    if (text.find('\0') != std::string_view::npos) {
        // A NUL would end the text in the middle of a line.
        state.reject("not a text file");
        return config;
    }
    read_lines(text, state);
    check_required_keys(state);
    check_addresses(state);
    return config;
}

} // namespace wg::import
