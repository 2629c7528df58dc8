// import_dirs.h - the import's folders: the upload folder and the passed
// and unpassed folders a check sorts into, at fixed /tmp paths, and the
// private work folder an archive is unpacked in. Each is opened once
// without following a link and used through its descriptor from then on.
#pragma once

#include <string>

#include "common/unique_fd.h"

namespace wg::import {

inline constexpr const char *passed_dir = "/tmp/wg_passed";
inline constexpr const char *unpassed_dir = "/tmp/wg_unpassed";

// Removes both sorting folders and makes them anew with mode 0700. False
// unless both then are real directories of ours: uploaded private keys
// are never left where another user could read them.
bool reset_sorting_directories();
void remove_sorting_directories();

// The three folders; one that is no real directory of ours stays invalid.
struct ImportFolders {
    common::UniqueFd upload;
    common::UniqueFd passed;
    common::UniqueFd unpassed;
};
ImportFolders open_import_folders();
common::UniqueFd open_passed_folder();

// Moves the entry `name` of one open folder into another as new_name,
// never over an entry already there. rename moves a link or a folder
// itself, never what it points at.
bool move_entry(int from, const std::string &name, int to, const std::string &new_name);

// A folder of one check, /tmp/wg_unpack.XXXXXX (mode 0700, made with
// mkdtemp so nothing planted can stand in for it), removed with
// everything in it when the check ends.
class WorkFolder {
public:
    WorkFolder();
    ~WorkFolder();
    WorkFolder(const WorkFolder &) = delete;
    WorkFolder &operator=(const WorkFolder &) = delete;

    bool valid() const { return folder_.valid(); }
    int fd() const { return folder_.get(); }
    // The path of an entry, for the tools.
    std::string path_of(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
    common::UniqueFd folder_;
};

} // namespace wg::import
