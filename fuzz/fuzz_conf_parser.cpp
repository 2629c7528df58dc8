// fuzz_conf_parser.cpp - the WireGuard configuration file parser on any
// text: every value it keeps must fit the width the record gives it, a
// value must come from a key the file has, and an acceptable file must
// have the five required keys and a usable pair of addresses.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_fail.h"
#include "import/addresses.h"
#include "import/conf_parser.h"

namespace {

using wg::import::ConfigKey;

[[noreturn]] void fail(const std::string &what) { fuzz::fail("conf parser: " + what); }

// Ties one parsed string to the key it must come from and the width it must fit. The member
// pointer lets a single loop check every row, so a new field needs only a row in the table below.
struct KeptValue {
    const char *name;
    ConfigKey key;
    std::string wg::import::ConfigValues::*value;
    std::size_t width;
};

constexpr KeptValue kept_values[] = {
    {"private key", ConfigKey::private_key, &wg::import::ConfigValues::private_key,
     wg::import::key_text_width},
    {"public key", ConfigKey::public_key, &wg::import::ConfigValues::public_key,
     wg::import::key_text_width},
    {"preshared key", ConfigKey::preshared_key, &wg::import::ConfigValues::preshared_key,
     wg::import::key_text_width},
    {"address", ConfigKey::address, &wg::import::ConfigValues::address,
     wg::import::list_text_width},
    {"dns", ConfigKey::dns, &wg::import::ConfigValues::dns, wg::import::list_text_width},
    {"allowed ips", ConfigKey::allowed_ips, &wg::import::ConfigValues::allowed_ips,
     wg::import::allowed_ips_width},
    {"endpoint", ConfigKey::endpoint, &wg::import::ConfigValues::endpoint,
     wg::import::list_text_width},
    {"listen port", ConfigKey::listen_port, &wg::import::ConfigValues::listen_port,
     wg::import::number_text_width},
    {"mtu", ConfigKey::mtu, &wg::import::ConfigValues::mtu, wg::import::number_text_width},
    {"persistent keepalive", ConfigKey::persistent_keepalive,
     &wg::import::ConfigValues::persistent_keepalive, wg::import::number_text_width},
};

// The keys without which parse_config must not call a file acceptable; the others in the table
// above may be missing.
constexpr ConfigKey required_keys[] = {ConfigKey::private_key, ConfigKey::address,
                                       ConfigKey::public_key, ConfigKey::allowed_ips,
                                       ConfigKey::endpoint};

} // namespace

// Returning 0 means the input broke no rule; a broken one ends the process through fail, which is
// how libFuzzer notices it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // A view of the raw input, with no terminating zero added and zero bytes possible inside.
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    const wg::import::ParsedConfig parsed = wg::import::parse_config(text);
    for (const KeptValue &kept : kept_values) {
        const std::string &value = parsed.values.*kept.value;
        // One place of the width is kept back: a width of 10 allows 9 characters, and a tenth
        // fails.
        if (value.size() + 1 > kept.width)
            fail(std::string(kept.name) + " longer than its record holds");
        // Checked in one direction only: a key that is present may have an empty value, but a
        // value without its key means the parser made it up or filed it under the wrong field.
        if (!value.empty() && !parsed.has(kept.key))
            fail(std::string(kept.name) + " kept from a key the file does not have");
    }
    if (parsed.refusal && parsed.refusal->reason.empty())
        fail("a refusal without a reason");
    // The width, origin and reason checks above hold for refused files too; those below are
    // promises made only for acceptable ones.
    if (!parsed.acceptable())
        return 0;
    for (ConfigKey key : required_keys)
        if (!parsed.has(key))
            fail("an acceptable file without a required key");
    // Runs the address splitter on the kept text, so the parser and the splitter cannot disagree
    // about which address lists are usable.
    if (wg::import::split_addresses(parsed.values.address).refusal)
        fail("an acceptable file whose addresses give no usable pair");
    return 0;
}
