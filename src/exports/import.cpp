// import.cpp - the exported parse record, splitter and parser: the file is
// read and the record filled here, the parsing itself is the text parser's.
#include <string_view>

#include "exports/boundary.h"
#include "exports/c_text.h"
#include "import/conf_parser.h"
#include "import/config_file.h"
#include "import/pieces.h"
#include "wg_client_import.h"

namespace {

static_assert(WG_KEY_COUNT == wg::import::config_key_count);
static_assert(WG_KEY_PRIVATE_KEY == static_cast<int>(wg::import::ConfigKey::private_key) &&
              WG_KEY_PERSISTENT_KEEPALIVE ==
                  static_cast<int>(wg::import::ConfigKey::persistent_keepalive));
static_assert(sizeof(wg_stat::private_key) == wg::import::key_text_width &&
              sizeof(wg_stat::allowed_ips) < wg::import::allowed_ips_width &&
              sizeof(wg_stat::address) == wg::import::list_text_width &&
              sizeof(wg_stat::endpoint) == wg::import::list_text_width &&
              sizeof(wg_stat::mtu) == wg::import::number_text_width);

using wg::exports::copy_text;

template <std::size_t Width>
bool fits(const char (&)[Width], const std::string &text)
{
    return text.size() < Width;
}

void reset(wg_stat &record)
{
    record.valid = 1;
    for (int32_t &seen : record.seen)
        seen = 0;
    for (char *text : {record.private_key, record.public_key, record.preshared_key,
                       record.address, record.dns, record.allowed_ips, record.endpoint,
                       record.listen_port, record.mtu, record.persistent_keepalive})
        text[0] = '\0';
}

// Every text but the allowed IPs was held to the record's width while it
// was parsed. The record keeps its layout for its callers, so a list of
// networks longer than its text holds makes the file not acceptable here,
// in both modes, as the header says: never a cut list.
bool record_holds(const wg_stat &record, const wg::import::ParsedConfig &parsed)
{
    return fits(record.allowed_ips, parsed.values.allowed_ips);
}

void fill(wg_stat &record, const wg::import::ParsedConfig &parsed, int mode)
{
    for (std::size_t key = 0; key < wg::import::config_key_count; ++key)
        record.seen[key] = parsed.seen[key] ? 1 : 0;
    if (mode != WG_PARSE_VALUES)
        return;
    const wg::import::ConfigValues &values = parsed.values;
    copy_text(record.private_key, values.private_key);
    copy_text(record.public_key, values.public_key);
    copy_text(record.preshared_key, values.preshared_key);
    copy_text(record.address, values.address);
    copy_text(record.dns, values.dns);
    copy_text(record.allowed_ips, values.allowed_ips);
    copy_text(record.endpoint, values.endpoint);
    copy_text(record.listen_port, values.listen_port);
    copy_text(record.mtu, values.mtu);
    copy_text(record.persistent_keepalive, values.persistent_keepalive);
}

} // namespace

extern "C" void wg_stat_init(struct wg_stat *record)
{
    if (record)
        reset(*record);
}

// Cuts text in place where split_tokens cut it: after every run it
// looked at and after every piece kept.
extern "C" int split_string_max(char *text, const char *separators, char **pieces, int max)
{
    if (!text || !separators || !pieces || max <= 0)
        return 0;
    return wg::exports::guarded(0, [&] {
        const std::string_view whole(text);
        int stored = 0;
        for (const wg::import::Token &token :
             wg::import::split_tokens(whole, separators, static_cast<std::size_t>(max))) {
            if (token.separator < whole.size())
                text[token.separator] = '\0';
            if (!token.kept)
                continue;
            text[token.end] = '\0';
            pieces[stored++] = text + token.begin;
        }
        return stored;
    });
}

extern "C" int wg_config_parse(const char *path, struct wg_stat *record, int mode)
{
    if (!path || !record)
        return -1;
    reset(*record);
    constexpr int failed_inside = -2;
    const int result = wg::exports::guarded(failed_inside, [&] {
        const wg::import::FileText file = wg::import::read_config_file(path);
        if (!file.read())
            return -1;
        const wg::import::ParsedConfig parsed = wg::import::parse_config(file.text);
        const bool held = record_holds(*record, parsed);
        fill(*record, parsed, held ? mode : 0);
        record->valid = parsed.acceptable() && held ? 1 : 0;
        return 0;
    });
    if (result != failed_inside)
        return result;
    // Out of memory on a huge line: the file counts as unreadable.
    record->valid = 0;
    return -1;
}
