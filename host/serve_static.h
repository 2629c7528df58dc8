// serve_static.h - the page's own files (HTML, CSS, JavaScript, images)
// read from the web directory for GET requests.
#pragma once

#include <string>

namespace host {

struct PageFile {
    std::string content;
    std::string mime_type;
};

// Reads the file a request path names under web_dir ("/" is index.html).
// Only paths made of plain names with a page file's extension are served;
// anything else, a link included, is not found.
bool read_page_file(const std::string &web_dir, const std::string &request_path, PageFile &file);

} // namespace host
