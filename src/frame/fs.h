// fs.h - safe forms for files and directories at fixed, shared paths such
// as /tmp/wg.uci.batch and /tmp/wg_upload: nothing planted there (a link,
// a FIFO, someone else's directory) ever decides what is written or where.
// Folders are walked and emptied through descriptors: a folder is opened
// without following a link and its entries are reached from it, so a
// folder swapped for a link halfway through a walk is never followed.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "common/unique_fd.h"

namespace wg {

// Removes whatever is at path first, then creates a new regular file there
// with O_CREAT|O_EXCL|O_NOFOLLOW, mode 0600. Invalid when that fails.
common::UniqueFd create_fresh_file(const std::string &path);

// Removes path and everything below it without following any link (a link
// is removed itself, never its target). True when nothing is left there.
bool remove_tree(const std::string &path);

// True when path is a real directory (not a link) owned by this user.
bool is_own_directory(const std::string &path);

// Makes path with mkdir mode 0700 (no -p) and answers whether it is then a
// real directory of ours; a directory that already stands there counts
// only when it passes the same test.
bool make_private_directory(const std::string &path);

// The whole content of the regular file at path, at most max_bytes; nullopt
// for anything else there (nothing, a link, a FIFO, a folder) or a larger
// file. A FIFO planted there cannot hold the call.
std::optional<std::string> read_regular_file(const std::string &path, std::size_t max_bytes);

// True when something stands at path (stat follows a link).
bool path_exists(const std::string &path);

// The folder at path opened for walking, without following a link; invalid
// unless it is a real directory owned by this user.
common::UniqueFd open_own_folder(const std::string &path);

// The folder `name` inside the open folder, opened the same way.
common::UniqueFd open_folder_at(int folder, const std::string &name);

// The names in the open folder other than "." and "..", in name order so
// that answers and peer numbers do not depend on the file system.
std::vector<std::string> folder_entries(int folder);

// Removes the entry `name` of the open folder and, when it is a folder,
// everything below it. True when nothing is left under that name.
bool remove_entry_at(int folder, const std::string &name);

// Removes everything in the open folder; the folder itself stays.
bool empty_folder(int folder);

} // namespace wg
