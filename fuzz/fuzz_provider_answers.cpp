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
#include <vector>

#include "fuzz_fail.h"
#include "providers/account_text.h"
#include "providers/azirevpn_answers.h"
#include "providers/curl_request.h"
#include "providers/json_answer.h"
#include "providers/mullvad.h"
#include "providers/mullvad_registration.h"

namespace {

[[noreturn]] void fail(const char *what) { fuzz::fail(std::string("provider answers: ") + what); }

void check_locations(json_t *answer)
{
    namespace azirevpn = wg::providers::azirevpn;
    // The table's own capacity goes in as the reader's limit, so the size check after the call
    // tests that the reader kept to the limit it was given.
    const std::vector<azirevpn::Location> locations =
        azirevpn::read_locations(answer, azirevpn::location_capacity);
    if (locations.size() > azirevpn::location_capacity)
        fail("more locations than the table holds");
    for (const azirevpn::Location &location : locations) {
        // A text as long as its width already fails: the longest one accepted is one character
        // shorter than the width.
        if (location.name.size() >= azirevpn::location_name_width ||
            location.city.size() >= azirevpn::city_width ||
            location.country.size() >= azirevpn::country_width ||
            location.pool.size() >= azirevpn::pool_width ||
            location.pubkey.size() >= azirevpn::pubkey_width)
            fail("a location text longer than its record holds");
    }
}

void check_registration(json_t *answer)
{
    namespace azirevpn = wg::providers::azirevpn;
    // Starts empty and is passed by reference, so any text found in it after the call was put
    // there by this reading.
    azirevpn::Addresses addresses;
    std::string fault;
    const azirevpn::Registration result = azirevpn::read_registration(answer, addresses, fault);
    // Both sides are booleans, and equality is the error. request_failed with an empty fault
    // compares true with true, and any other result with a fault compares false with false, so the
    // two must always appear together.
    if ((result == azirevpn::Registration::request_failed) == fault.empty())
        fail("a fault for a registration that was no failure, or none for one that was");
    if (addresses.dns.size() >= azirevpn::dns_width ||
        addresses.address_v4.size() >= azirevpn::address_v4_width ||
        addresses.address_v6.size() >= azirevpn::address_v6_width)
        fail("a registration text longer than its record holds");
    if (result == azirevpn::Registration::registered && addresses.address_v4.empty())
        fail("a registration taken without its IPv4 address");
    // All three texts are checked, so a reader that stores the DNS or one address before refusing
    // the answer is caught as well.
    if (result != azirevpn::Registration::registered &&
        !(addresses.dns.empty() && addresses.address_v4.empty() && addresses.address_v6.empty()))
        fail("a refused registration filled the addresses");
}

void check_mullvad_line(std::string_view text)
{
    using wg::providers::mullvad::RegistrationKind;
    const wg::providers::mullvad::Registration judged = wg::providers::mullvad::judge_registration(text);
    if (judged.kind == RegistrationKind::assigned) {
        // The address is stored in the package and written into batch text.
        if (judged.address.empty() || !wg::providers::is_plain_text(judged.address) ||
            !wg::providers::mullvad::is_address_line(judged.address))
            fail("an assigned address that is not an address line");
    } else if (!judged.address.empty()) {
        // The address may be non-empty only for an assignment, so a caller cannot pick up one from
        // a refused or unusable answer.
        fail("an address kept from an answer that is not an assignment");
    }
    // The same pairing as for the registration fault: a fault text is present exactly when the
    // kind is unusable.
    if ((judged.kind == RegistrationKind::unusable) == judged.fault.empty())
        fail("an unusable answer without its fault, or a fault for one that is usable");
}

// Blanks and dashes left out, anything else but a digit refused: the
// number Mullvad is sent is digits only.
void check_account_number(std::string_view text)
{
    // The expected number is worked out here on its own, then compared. "12-34 5" gives "12345";
    // "12a" clears digits_only; "- -" leaves nothing and so must give no number.
    std::string expected;
    bool digits_only = true;
    for (char c : text) {
        if (c >= '0' && c <= '9')
            expected.push_back(c);
        else if (c != ' ' && c != '\t' && c != '-')
            digits_only = false;
    }
    const std::optional<std::string> number = wg::providers::mullvad::account_number(text);
    // The whole && expression is the condition of the ?:. With digits to expect, an empty optional
    // also compares unequal to the string, so a missing number fails just as a wrong one does;
    // otherwise any number at all is the failure.
    if (digits_only && !expected.empty() ? number != expected : number.has_value())
        fail("an account number read otherwise than as its digits");
}

void check_request_text(std::string_view text)
{
    // The username and password carry the text after unescaping, while the key below carries the
    // raw bytes, so both forms of the same input reach the config writer.
    const std::string account = wg::providers::unescape_quotes(text);
    wg::providers::CurlRequest request{"-LsS", "http://127.0.0.1:9/v2/ip",
                                      {{"username", account, false},
                                       {"password", account, true},
                                       {"key", std::string(text), true}},
                                      false};
    // Only the config text is examined here; the request is built to be written out, not sent.
    const std::string config = wg::providers::curl_config(request);
    std::size_t lines = 0;
    for (char c : config)
        lines += c == '\n';
    // With three form fields the config must have exactly four line ends: one per field and one
    // more. A raw line end let through from a value would make a fifth, and a dropped line would
    // leave three.
    if (lines != 1 + request.form.size())
        fail("an account text broke out of its config line");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    // The JsonPtr keeps the parsed tree for the whole function; the checks below only borrow it
    // through get().
    common::JsonPtr answer = wg::providers::parse_json(text);
    if (answer) {
        check_locations(answer.get());
        check_registration(answer.get());
    }
    // These three take the raw bytes and run whether or not the input parsed as JSON.
    check_mullvad_line(text);
    check_account_number(text);
    check_request_text(text);
    return 0;
}
