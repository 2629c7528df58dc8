// conf_parser.h - the WireGuard configuration file parser, with the reason
// a file is not acceptable.
#pragma once

#include <string>

#include "wg_client.h"

namespace wg::import {

struct ParseOutcome {
    int result = -1;       // what wg_config_parse returns
    std::string rejected;  // one short sentence; "" when the file is acceptable
    bool acceptable() const { return result == 0 && rejected.empty(); }
};

// wg_config_parse with its reason: the record is filled exactly as the
// export fills it, and rejected says what made the valid flag 0 (or why the
// file could not be read), naming the first fault found.
ParseOutcome parse_config_file(const char *path, wg_stat *record, int mode);

} // namespace wg::import
