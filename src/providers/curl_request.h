// curl_request.h - the one place the module runs curl. The whole request
// (URL and form fields) reaches curl as its config on standard input, so an
// account name, password or account number never shows in a command line.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wg::providers {

// An answer is read whole up to this size; a larger one is no answer.
inline constexpr std::size_t max_answer_bytes = 1 << 20;

struct FormField {
    std::string name;
    std::string value;
    // --data-urlencode: curl encodes the value; otherwise it is sent as it
    // stands (-d), as the provider expects that field.
    bool url_encoded;
};

struct CurlRequest {
    std::string flags;              // "-LsS": the switches the provider's requests use
    std::string url;
    std::vector<FormField> form;    // not empty: a POST of these fields, in order
    bool fail_on_http_error = false; // --fail: an error status gives no answer
};

struct Fetched {
    // The answer's body when curl ran to a good end within its time limits
    // and the body fits max_answer_bytes; nullopt otherwise.
    std::optional<std::string> answer;
    // Why there is none, as words that follow the provider's name: "could
    // not be reached", "did not answer in time", "broke off its answer"...
    std::string failure;
};

Fetched fetch(const CurlRequest &request);

// The config text fetch hands to curl: one quoted value per line, each of
// the value's bytes reaching curl unchanged.
std::string curl_config(const CurlRequest &request);

} // namespace wg::providers
