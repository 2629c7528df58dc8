// conf_parser.cpp - the line parser of WireGuard configuration files:
// key = value lines, section headers and comments, five required keys.
#include "import/conf_parser.h"

#include <cstring>
#include <strings.h>
#include <vector>

#include "frame/text_checks.h"
#include "import/addresses.h"
#include "import/config_file.h"
#include "qx_utils.h"

namespace wg::import {
namespace {

// The values as the file gives them, kept in both modes so that the width
// rule holds whether or not the record receives them.
struct ParsedTexts {
    std::string private_key, public_key, preshared_key;
    std::string address, dns, allowed_ips;
    std::string endpoint, listen_port, mtu, persistent_keepalive;
};

enum class Storing {
    key_text,      // the value with the "=" the split took away put back
    joined_blank,  // appended after ", "
    joined,        // appended after ","
    replaced,      // the last line wins
};

struct KeySpec {
    const char *name;
    wg_config_key key;
    Storing storing;
    std::size_t width;  // of the record's text, NUL included
    std::string ParsedTexts::*text;
};

constexpr KeySpec key_specs[] = {
    {"PrivateKey", WG_KEY_PRIVATE_KEY, Storing::key_text, sizeof(wg_stat::private_key),
     &ParsedTexts::private_key},
    {"Address", WG_KEY_ADDRESS, Storing::joined_blank, sizeof(wg_stat::address),
     &ParsedTexts::address},
    {"DNS", WG_KEY_DNS, Storing::joined_blank, sizeof(wg_stat::dns), &ParsedTexts::dns},
    {"PublicKey", WG_KEY_PUBLIC_KEY, Storing::key_text, sizeof(wg_stat::public_key),
     &ParsedTexts::public_key},
    {"AllowedIPs", WG_KEY_ALLOWED_IPS, Storing::joined, sizeof(wg_stat::allowed_ips),
     &ParsedTexts::allowed_ips},
    {"Endpoint", WG_KEY_ENDPOINT, Storing::replaced, sizeof(wg_stat::endpoint),
     &ParsedTexts::endpoint},
    {"ListenPort", WG_KEY_LISTEN_PORT, Storing::replaced, sizeof(wg_stat::listen_port),
     &ParsedTexts::listen_port},
    {"PresharedKey", WG_KEY_PRESHARED_KEY, Storing::key_text, sizeof(wg_stat::preshared_key),
     &ParsedTexts::preshared_key},
    {"MTU", WG_KEY_MTU, Storing::replaced, sizeof(wg_stat::mtu), &ParsedTexts::mtu},
    {"PersistentKeepalive", WG_KEY_PERSISTENT_KEEPALIVE, Storing::replaced,
     sizeof(wg_stat::persistent_keepalive), &ParsedTexts::persistent_keepalive},
};

constexpr wg_config_key required_keys[] = {WG_KEY_PRIVATE_KEY, WG_KEY_ADDRESS, WG_KEY_PUBLIC_KEY,
                                           WG_KEY_ALLOWED_IPS, WG_KEY_ENDPOINT};

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

struct ParseState {
    wg_stat &record;
    ParsedTexts texts;
    int peer_sections = 0;
    std::string rejected;

    // The first fault is the one reported; the rest of the file is still
    // read, as the flags of every key stay meaningful.
    void reject(std::string why)
    {
        record.valid = 0;
        if (rejected.empty())
            rejected = std::move(why);
    }
};

std::string line_label(int number) { return "line " + std::to_string(number); }

const KeySpec *find_key(const char *name)
{
    for (const KeySpec &spec : key_specs)
        if (strcasecmp(spec.name, name) == 0)
            return &spec;
    return nullptr;
}

const KeySpec &spec_of(wg_config_key key)
{
    for (const KeySpec &spec : key_specs)
        if (spec.key == key)
            return spec;
    return key_specs[0];
}

// The line as the parser looks at it: trimmed, its carriage return gone
// and a "#" comment after a value cut away. Empty for a line to skip.
std::string meaningful_part(std::string line)
{
    std::string trimmed = trim_string(line.data());
    if (!trimmed.empty() && trimmed.back() == '\r')
        trimmed.pop_back();
    if (trimmed.empty() || trimmed.front() == '#')
        return {};
    const std::size_t comment = trimmed.find('#');
    if (comment == std::string::npos)
        return trimmed;
    trimmed.erase(comment);
    return trim_string(trimmed.data());
}

void read_header(const std::string &header, ParseState &state)
{
    // Sections are not told apart, so a second server's values would merge
    // into the first's: one peer with one server's key and both servers'
    // networks.
    if (strcasecmp(header.c_str(), "[Peer]") == 0 && ++state.peer_sections == 2)
        state.reject("more than one [Peer] section");
}

// Why "key = value" could not be split into a key and a value.
std::string split_fault(const std::string &line, int number)
{
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos)
        return line_label(number) + " is not a key = value line";
    std::string key = line.substr(0, equals);
    if (*trim_string(key.data()) == '\0')
        return line_label(number) + " has no key";
    return line_label(number) + " has no value";
}

void store_value(const KeySpec &spec, std::string_view value, int number, ParseState &state)
{
    std::string &text = state.texts.*spec.text;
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

void read_assignment(const std::string &line, int number, ParseState &state)
{
    std::string copy = line;
    char *pieces[2] = {nullptr, nullptr};
    if (split_string_max(copy.data(), "=", pieces, 2) != 2) {
        state.reject(split_fault(line, number));
        return;
    }
    const KeySpec *spec = find_key(pieces[0]);
    if (!spec)
        return;
    state.record.seen[spec->key] = 1;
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
        const std::string line = meaningful_part(std::string(text.substr(start, end - start)));
        if (!line.empty() && line.front() == '[')
            read_header(line, state);
        else if (!line.empty())
            read_assignment(line, number, state);
        start = end + 1;
    }
}

void check_required_keys(ParseState &state)
{
    for (wg_config_key key : required_keys)
        if (!state.record.seen[key])
            state.reject(std::string("no ") + spec_of(key).name + " line");
}

void check_addresses(ParseState &state)
{
    if (!state.texts.address.empty())
        if (std::string rejected = split_addresses(state.texts.address).rejected; !rejected.empty())
            state.reject(rejected);
}

template <std::size_t Width>
void copy_text(char (&destination)[Width], const std::string &text)
{
    // Every text was held to its width while it was stored.
    const std::size_t length = text.size() < Width ? text.size() : Width - 1;
    std::memcpy(destination, text.data(), length);
    destination[length] = '\0';
}

void copy_values(const ParsedTexts &texts, wg_stat &record)
{
    copy_text(record.private_key, texts.private_key);
    copy_text(record.public_key, texts.public_key);
    copy_text(record.preshared_key, texts.preshared_key);
    copy_text(record.address, texts.address);
    copy_text(record.dns, texts.dns);
    copy_text(record.allowed_ips, texts.allowed_ips);
    copy_text(record.endpoint, texts.endpoint);
    copy_text(record.listen_port, texts.listen_port);
    copy_text(record.mtu, texts.mtu);
    copy_text(record.persistent_keepalive, texts.persistent_keepalive);
}

} // namespace

ParseOutcome parse_config_file(const char *path, wg_stat *record, int mode)
{
    ParseOutcome outcome;
    if (!path || !record) {
        outcome.rejected = "cannot be read";
        return outcome;
    }
    wg_stat_init(record);
    const FileText file = read_config_file(path);
    if (!file.read()) {
        outcome.rejected = file.rejected;
        return outcome;
    }
    ParseState state{*record, {}, 0, {}};
    if (file.text.find('\0') != std::string::npos) {
        // A NUL would end the text in the middle of a line.
        state.reject("not a text file");
    } else {
        read_lines(file.text, state);
        check_required_keys(state);
        check_addresses(state);
    }
    if (mode == WG_PARSE_VALUES)
        copy_values(state.texts, *record);
    outcome.result = 0;
    outcome.rejected = state.rejected;
    return outcome;
}

} // namespace wg::import

extern "C" int wg_config_parse(const char *path, struct wg_stat *record, int mode)
{
    try {
        return wg::import::parse_config_file(path, record, mode).result;
    } catch (...) {
        // Out of memory on a huge line: the file counts as unreadable.
        if (record)
            record->valid = 0;
        return -1;
    }
}
