// import_dirs.h - the import's directories at fixed /tmp paths: the upload
// directory and the passed and unpassed directories a check sorts into.
#pragma once

#include <string>
#include <vector>

namespace wg::import {

inline constexpr const char *passed_dir = "/tmp/wg_passed";
inline constexpr const char *unpassed_dir = "/tmp/wg_unpassed";

// The three paths under the root.
std::string upload_directory();
std::string passed_directory();
std::string unpassed_directory();

// Removes both sorting directories by their bare path and makes them anew
// with mode 0700. False unless both then are real directories of ours:
// uploaded private keys are never left where another user could read them.
bool reset_sorting_directories();
void remove_sorting_directories();

// The names in a directory other than "." and "..", in name order so that
// answers and peer numbers do not depend on the file system. Empty when
// the directory cannot be opened or is a link.
std::vector<std::string> directory_entries(const std::string &directory);

// Removes everything in the directory, dot-files included, never following
// a link; the directory itself stays.
void empty_directory(const std::string &directory);

} // namespace wg::import
