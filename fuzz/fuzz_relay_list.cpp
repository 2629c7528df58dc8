// fuzz_relay_list.cpp - the Mullvad relay list as any download may leave
// it: the country summary answered to the caller and the relay entries that
// become peers. Every entry taken must be writable as it stands.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_fail.h"
#include "providers/json_answer.h"
#include "providers/relay_entries.h"

namespace {

[[noreturn]] void fail(const char *what) { fuzz::fail(std::string("relay list: ") + what); }

bool plain(const std::string &text) { return wg::providers::is_plain_text(text); }

void check_relays_of(json_t *country)
{
    json_t *cities = wg::providers::array_member(country, "cities");
    for (std::size_t city = 0; city < json_array_size(cities); ++city) {
        json_t *relays = wg::providers::array_member(json_array_get(cities, city), "relays");
        for (std::size_t index = 0; index < json_array_size(relays); ++index) {
            auto relay = wg::providers::mullvad::read_relay(json_array_get(relays, index));
            if (!relay)
                continue;
            if (relay->hostname.size() > wg::providers::mullvad::max_hostname ||
                !plain(relay->hostname) || !plain(relay->ipv4_addr_in) || !plain(relay->public_key))
                fail("a relay taken that cannot be written as it stands");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    common::JsonPtr list = wg::providers::parse_json(text);
    if (!list)
        return 0;
    const wg::AnswerList summary_list = wg::providers::mullvad::country_summary(list.get());
    json_t *summary = summary_list.get();
    json_t *countries = wg::providers::array_member(list.get(), "countries");
    if (json_array_size(summary) != json_array_size(countries))
        fail("the summary does not have one entry per country");
    // The answer goes back to the caller as JSON text.
    char *answer = json_dumps(summary, JSON_COMPACT);
    if (!answer)
        fail("the summary cannot be written as JSON");
    std::free(answer);

    for (std::size_t index = 0; index < json_array_size(countries); ++index) {
        json_t *country = json_array_get(countries, index);
        auto name = wg::providers::mullvad::place_name(country);
        check_relays_of(country);
        if (!name)
            continue;
        // A picked name finds a country of that name (the first one).
        json_t *found = wg::providers::mullvad::find_country(list.get(), *name);
        auto found_name = wg::providers::mullvad::place_name(found);
        if (!found || !found_name || found_name->size() != name->size())
            fail("a country is not found by its own name");
    }
    return 0;
}
