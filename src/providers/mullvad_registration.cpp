// mullvad_registration.cpp - the first line of the registration answer.
#include "providers/mullvad_registration.h"

#include "frame/text_checks.h"
#include "providers/json_answer.h"

#include <arpa/inet.h>
#include <string>

namespace wg::providers::mullvad {
namespace {

// The first line without its line end ("\n" or "\r\n").
std::string_view first_line(std::string_view answer)
{
    std::string_view line = answer.substr(0, answer.find('\n'));
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line;
}

bool is_prefix(std::string_view digits, int longest)
{
    if (digits.empty() || digits.size() > 3)
        return false;
    int prefix = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return false;
        prefix = prefix * 10 + (c - '0');
    }
    return prefix <= longest;
}

bool is_address_with_prefix(std::string_view text, int family, int longest)
{
    const std::size_t slash = text.find('/');
    if (slash == std::string_view::npos || !is_prefix(text.substr(slash + 1), longest))
        return false;
    const std::string address(text.substr(0, slash));
    unsigned char binary[16];
    return inet_pton(family, address.c_str(), binary) == 1;
}

// What an answer that is no address line was, in words.
std::string unusable_fault(std::string_view answer, std::string_view line)
{
    if (without_blanks(line).empty())
        return "gave an empty answer to the key registration";
    if (line.front() == '<')
        return "answered the key registration with an HTML page";
    // {"code":"THROTTLED","error":"..."}: the code says what happened.
    if (line.front() == '{') {
        json_error_t error;
        common::JsonPtr document(json_loadb(answer.data(), answer.size(), 0, &error));
        if (std::optional<std::string> code = text_member(document.get(), "code"))
            return "answered the key registration with the error " + quoted_text(*code);
    }
    return "gave an answer to the key registration that was no address";
}

} // namespace

bool is_address_line(std::string_view line)
{
    const std::size_t comma = line.find(',');
    if (!is_address_with_prefix(line.substr(0, comma), AF_INET, 32))
        return false;
    return comma == std::string_view::npos ||
           is_address_with_prefix(line.substr(comma + 1), AF_INET6, 128);
}

Registration judge_registration(std::string_view answer)
{
    const std::string_view line = first_line(answer);
    if (line == "Account does not exist")
        return {RegistrationKind::no_account, {}, {}};
    if (line == "The public key is already in use")
        return {RegistrationKind::key_in_use, {}, {}};
    if (line.find("KEY_LIMIT_REACHED") != std::string_view::npos)
        return {RegistrationKind::key_limit, {}, {}};
    const std::string_view address = without_blanks(line);
    // A control character (a NUL most of all) would cut the address where
    // inet_pton stops reading: such a line is no address.
    if (!holds_control_character(address) && is_address_line(address))
        return {RegistrationKind::assigned, std::string(address), {}};
    return {RegistrationKind::unusable, {}, unusable_fault(answer, line)};
}

} // namespace wg::providers::mullvad
