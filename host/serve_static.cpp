// serve_static.cpp - the allow-list of page files and their reading.
#include "serve_static.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "serve_files.h"

namespace host {
namespace {

constexpr off_t page_file_limit = 4 * 1024 * 1024;

struct Extension {
    const char *suffix;
    const char *mime_type;
};

constexpr Extension page_extensions[] = {
    {".html", "text/html; charset=utf-8"},  {".css", "text/css; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"}, {".svg", "image/svg+xml"},
    {".png", "image/png"},                  {".ico", "image/x-icon"},
};

bool is_plain_segment_char(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '-' || c == '_' || c == '.';
}

// Segments of letters, digits, "-", "_" and "." that do not begin with a
// dot: no "..", no hidden files, nothing that needs decoding.
bool is_plain_path(const std::string &path)
{
    if (path.size() < 2 || path[0] != '/' || path.size() > 200)
        return false;
    bool segment_start = true;
    for (std::size_t i = 1; i < path.size(); ++i) {
        char c = path[i];
        if (c == '/') {
            if (segment_start)
                return false;
            segment_start = true;
            continue;
        }
        if (!is_plain_segment_char(c) || (segment_start && c == '.'))
            return false;
        segment_start = false;
    }
    return !segment_start;
}

const char *mime_type_of(const std::string &path)
{
    for (const Extension &extension : page_extensions) {
        std::string suffix = extension.suffix;
        if (path.size() > suffix.size() &&
            path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0)
            return extension.mime_type;
    }
    return nullptr;
}

} // namespace

bool read_page_file(const std::string &web_dir, const std::string &request_path, PageFile &file)
{
    const std::string path = request_path == "/" ? "/index.html" : request_path;
    const char *mime_type = mime_type_of(path);
    if (!is_plain_path(path) || !mime_type)
        return false;
    Fd fd(::open((web_dir + path).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (!fd.valid() || fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_size > page_file_limit)
        return false;
    file.content.resize(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    while (done < file.content.size()) {
        ssize_t got = ::read(fd.get(), file.content.data() + done, file.content.size() - done);
        if (got <= 0)
            return false;
        done += static_cast<std::size_t>(got);
    }
    file.mime_type = mime_type;
    return true;
}

} // namespace host
