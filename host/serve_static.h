// serve_static.h - the page's own files (HTML, CSS, JavaScript, images)
// for GET requests, opened beneath the page's folder without following
// any link on the way, and sent from their descriptor.
#pragma once

#include <cstddef>
#include <string>

#include "common/unique_fd.h"

namespace host {

struct PageFile {
    common::UniqueFd fd;
    std::size_t size = 0;
    const char *mime_type = nullptr;
};

class PageFolder {
public:
    // False with the reason in error unless dir is a folder. The folder
    // itself may be reached through a link (an installed layout may use
    // one); nothing beneath it is.
    bool open(const std::string &dir, std::string &error);

    // Opens the file a request path names ("/" is index.html). Only paths
    // of plain names with a page file's extension are served, only regular
    // files within the size limit, and never through a link: anything else
    // is not found.
    bool open_file(const std::string &request_path, PageFile &file) const;

private:
    common::UniqueFd folder_;
};

// Opens relative beneath the folder dir_fd for reading with no link
// followed on the way: openat2 with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS,
// or, on a kernel without it, open_beneath_walking.
common::UniqueFd open_beneath(int dir_fd, const std::string &relative);
// The same by opening one name at a time with O_NOFOLLOW, relative of
// plain names only (no "." or ".." and no empty names).
common::UniqueFd open_beneath_walking(int dir_fd, const std::string &relative);

} // namespace host
