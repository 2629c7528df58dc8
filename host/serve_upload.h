// serve_upload.h - placing an uploaded file into ROOT/tmp/wg_upload, where
// check_config looks for it, under a plain name and within a size cap.
#pragma once

#include <cstddef>
#include <string>

namespace host {

// The largest upload taken: provider archives of every server's .conf
// stay well below it, and /tmp on a router is memory.
constexpr std::size_t upload_size_limit = 1024 * 1024;

// Empty when name may be used as a file name in the upload directory,
// else the reason it may not: it must be one plain name (no "/" or "\",
// not "." or "..", no control characters), valid UTF-8, at most 240 bytes.
std::string upload_name_problem(const std::string &name);

// Writes content as ROOT/tmp/wg_upload/NAME, mode 0600, replacing a file
// of that name. The directory is made 0700 and used only when it is a real
// directory of ours. False with a reason in error.
bool place_upload(const std::string &name, const std::string &content, std::string &error);

} // namespace host
