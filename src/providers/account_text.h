// account_text.h - the credentials as the provider steps receive them:
// written for a single-quoted shell word, each quote as '\''.
#pragma once

#include <string>
#include <string_view>

namespace wg::providers {

// The text itself again: every '\'' back to one quote. The escaped form
// holds no other quote, so the reading is unambiguous; a lone quote is
// kept as it stands.
std::string unescape_quotes(std::string_view escaped);

} // namespace wg::providers
