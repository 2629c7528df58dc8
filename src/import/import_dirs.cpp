// import_dirs.cpp - making, listing and emptying the import's directories.
#include "import/import_dirs.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

#include "common/root_path.h"
#include "frame/fs.h"
#include "package/layout.h"

namespace wg::import {

std::string upload_directory() { return common::root_path(layout::upload_dir); }
std::string passed_directory() { return common::root_path(passed_dir); }
std::string unpassed_directory() { return common::root_path(unpassed_dir); }

bool reset_sorting_directories()
{
    bool usable = true;
    for (const std::string &directory : {passed_directory(), unpassed_directory()}) {
        remove_tree(directory);
        usable = make_private_directory(directory) && usable;
    }
    return usable;
}

void remove_sorting_directories()
{
    remove_tree(passed_directory());
    remove_tree(unpassed_directory());
}

std::vector<std::string> directory_entries(const std::string &directory)
{
    std::vector<std::string> names;
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return names;
    std::unique_ptr<DIR, int (*)(DIR *)> listing(::fdopendir(fd), ::closedir);
    if (!listing) {
        ::close(fd);
        return names;
    }
    while (const dirent *entry = ::readdir(listing.get())) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

void empty_directory(const std::string &directory)
{
    for (const std::string &name : directory_entries(directory))
        remove_tree(directory + "/" + name);
}

} // namespace wg::import
