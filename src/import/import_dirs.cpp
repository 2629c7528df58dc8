// import_dirs.cpp - making, opening and removing the import's folders.
#include "import/import_dirs.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/root_path.h"
#include "frame/fs.h"
#include "package/layout.h"

namespace wg::import {

// Makes, opens and removes the folders an import works in. A check resets the sorting folders
// before opening them, because the reset deletes the old trees and descriptors opened earlier
// would still refer to those. Entries then move between folders by descriptor.
bool reset_sorting_directories()
{
    bool usable = true;
    for (const char *folder : {passed_dir, unpassed_dir}) {
        const std::string path = common::root_path(folder);
        remove_tree(path);
        // The call stands before usable so that a failure on the first folder does not skip making
        // the second.
        usable = make_private_directory(path) && usable;
    }
    return usable;
}

void remove_sorting_directories()
{
    remove_tree(common::root_path(passed_dir));
    remove_tree(common::root_path(unpassed_dir));
}

ImportFolders open_import_folders()
{
    return {open_own_folder(common::root_path(layout::upload_dir)),
            open_own_folder(common::root_path(passed_dir)),
            open_own_folder(common::root_path(unpassed_dir))};
}

common::UniqueFd open_passed_folder() { return open_own_folder(common::root_path(passed_dir)); }

bool move_entry(int from, const std::string &name, int to, const std::string &new_name)
{
    struct stat info {};
    // renameat would silently replace an existing file, so only ENOENT, a free name, lets the move
    // go on.
    if (::fstatat(to, new_name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT)
        return false;
    return ::renameat(from, name.c_str(), to, new_name.c_str()) == 0;
}

WorkFolder::WorkFolder()
{
    std::string pattern = common::root_path("/tmp/wg_unpack.XXXXXX");
    if (!::mkdtemp(pattern.data()))
        return;
    path_ = pattern;
    folder_ = open_own_folder(path_);
}

WorkFolder::~WorkFolder()
{
    // Closed here because members are destroyed only after this body, when the tree is already
    // gone.
    folder_.reset();
    if (!path_.empty())
        remove_tree(path_);
}

} // namespace wg::import
