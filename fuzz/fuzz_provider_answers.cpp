// fuzz_provider_answers.cpp - what a provider (or whatever answers in its
// place) can send back: the AzireVPN locations list and key registration,
// the Mullvad registration line, and the account texts that go out in a
// request. Readers must fill only what their records hold, and a request
// must stay one config line per field whatever the account text holds.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz_fail.h"
#include "providers/account_text.h"
#include "providers/azirevpn_answers.h"
#include "providers/curl_request.h"
#include "providers/json_answer.h"
#include "providers/mullvad_registration.h"

namespace {

[[noreturn]] void fail(const char *what) { fuzz::fail(std::string("provider answers: ") + what); }

template <std::size_t Width>
void check_terminated(const char (&text)[Width])
{
    if (!std::memchr(text, '\0', Width))
        fail("a record text is not NUL-terminated");
}

void check_locations(json_t *answer)
{
    // One spare record past the capacity shows a reader writing beyond it.
    wg_location table[WG_LOCATION_TABLE_SIZE + 1];
    std::memset(table, 0x5a, sizeof table);
    const int filled = wg::provider::azirevpn::read_locations(answer, table, WG_LOCATION_TABLE_SIZE);
    if (filled < 0 || filled > WG_LOCATION_TABLE_SIZE)
        fail("more locations than the table holds");
    for (int index = 0; index < filled; ++index) {
        check_terminated(table[index].name);
        check_terminated(table[index].city);
        check_terminated(table[index].country);
        check_terminated(table[index].pool);
        check_terminated(table[index].pubkey);
    }
    const unsigned char *spare = reinterpret_cast<const unsigned char *>(&table[WG_LOCATION_TABLE_SIZE]);
    for (std::size_t byte = 0; byte < sizeof(wg_location); ++byte)
        if (spare[byte] != 0x5a)
            fail("a location was written past the table");
}

void check_registration(json_t *answer)
{
    wg_address address{};
    const int result = wg::provider::azirevpn::read_registration(answer, address);
    if (result != 0 && result != -15 && result != -16 && result != -18)
        fail("a registration result outside the four known ones");
    check_terminated(address.dns);
    check_terminated(address.address_v4);
    check_terminated(address.address_v6);
    if (result == 0 && address.address_v4[0] == '\0')
        fail("a registration taken without its IPv4 address");
}

void check_mullvad_line(std::string_view text)
{
    using wg::provider::mullvad::RegistrationKind;
    const wg::provider::mullvad::Registration judged = wg::provider::mullvad::judge_registration(text);
    if (judged.kind == RegistrationKind::assigned) {
        // The address is stored in the package and written into batch text.
        if (judged.address.empty() || !wg::provider::is_plain_text(judged.address) ||
            !wg::provider::mullvad::is_address_line(judged.address))
            fail("an assigned address that is not an address line");
    } else if (!judged.address.empty()) {
        fail("an address kept from an answer that is not an assignment");
    }
}

void check_request_text(std::string_view text)
{
    const std::string account = wg::provider::unescape_quotes(text);
    wg::provider::CurlRequest request{"-LsS", "http://127.0.0.1:9/v2/ip",
                                      {{"username", account, false},
                                       {"password", account, true},
                                       {"key", std::string(text), true}},
                                      false};
    const std::string config = wg::provider::curl_config(request);
    std::size_t lines = 0;
    for (char c : config)
        lines += c == '\n';
    if (lines != 1 + request.form.size())
        fail("an account text broke out of its config line");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    common::JsonPtr answer = wg::provider::parse_json(text);
    if (answer) {
        check_locations(answer.get());
        check_registration(answer.get());
    }
    check_mullvad_line(text);
    check_request_text(text);
    return 0;
}
