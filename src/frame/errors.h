// errors.h - the error numbers methods report, and how they report them.
#pragma once

#include <jansson.h>

namespace wg {

// The catalogue, with the two numbers added beyond it (30, 31).
enum class Error : int {
    none = 0,
    missing_param = 11,
    bad_value = 12,
    unsafe_text = 13,
    no_package = 14,
    peer_not_in_group = 15,
    peer_in_use = 17,
    no_wg_tool = 18,
    key_generation = 24,
    openvpn_running = 29,
    save_failed = 30,
    read_failed = 31,
    account_rejected = 100,
    not_a_provider = 101,
    no_password = 102,
    no_location = 104,
    provider_failed = 107,
    no_upload = 201,
    limit_reached = 205,
};

// 20001000 + n, the number callers see in `err_code`.
constexpr int code_of(Error error) { return 20001000 + static_cast<int>(error); }

// Puts `err_msg` then `err_code` for the error into the result.
void report_error(json_t *result, Error error);

} // namespace wg
