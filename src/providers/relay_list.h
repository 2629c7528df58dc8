// relay_list.h - the cached Mullvad relay list at /tmp/mullvad: refreshed
// only with a list that checks out, read only from a file that nobody but
// us can have planted or changed.
#pragma once

#include <string>

#include "providers/json_answer.h"

namespace wg::providers::mullvad {

inline constexpr const char *relay_list_file = "/tmp/mullvad";

// Downloads the list from the API's base URL. The cached file is replaced
// only when the download ended well and is a relay list; otherwise the
// list from before stays (a proxy's error page never replaces it). Answers
// why the list was not replaced, in words after "Mullvad"; "" when it was.
std::string refresh_relay_list(const std::string &api_url);

// The cached list, or null when there is no usable one: a regular file
// (not a link) of ours, writable by nobody else, not empty, at most
// max_answer_bytes, and a JSON object with a `countries` array.
common::JsonPtr load_relay_list();

} // namespace wg::providers::mullvad
