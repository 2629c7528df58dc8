// errors.h - the error numbers methods report, and how they report them.
#pragma once

#include <jansson.h>

namespace wg::err {

constexpr int none = 0;
constexpr int missing_param = 11;
constexpr int bad_value = 12;
constexpr int unsafe_text = 13;
constexpr int no_package = 14;
constexpr int peer_not_in_group = 15;
constexpr int peer_in_use = 17;
constexpr int no_wg_tool = 18;
constexpr int key_generation = 24;
constexpr int openvpn_running = 29;
constexpr int save_failed = 30;
constexpr int account_rejected = 100;
constexpr int not_a_provider = 101;
constexpr int no_password = 102;
constexpr int no_location = 104;
constexpr int provider_failed = 107;
constexpr int no_upload = 201;
constexpr int limit_reached = 205;

// 20001000 + n, the number callers see in `err_code`.
constexpr int code_of(int n) { return 20001000 + n; }

} // namespace wg::err

namespace wg {

// Puts `err_msg` then `err_code` for error number n into the result.
void report_error(json_t *result, int n);

} // namespace wg
