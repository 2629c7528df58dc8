// serve_files.h - safe forms for the files the web host uses under the
// root: private directories that are never a planted link, and small files
// read whole.
#pragma once

#include <cstddef>
#include <string>
#include <sys/stat.h>

#include "common/unique_fd.h"

namespace host {

// Makes dir with mode 0700 when it is missing, then opens it without
// following a link. Valid only when it is a real directory owned by this
// user; its mode is then set to 0700 if it was wider. Else a reason in error.
common::UniqueFd open_private_directory(const std::string &dir, std::string &error);

// The whole of a regular file of at most limit bytes, opened without
// following a link at its name, and its status when info is given. False
// with the reason in error.
bool read_small_file(const std::string &path, std::size_t limit, std::string &content,
                     std::string &error, struct stat *info = nullptr);

} // namespace host
