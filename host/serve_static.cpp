// serve_static.cpp - the allow-list of page files and their safe opening.
#include "serve_static.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "serve_limits.h"

namespace host {
namespace {

// Turns a request path into an open descriptor with its size and MIME type. PageFolder::open must
// succeed first, since open_file resolves names against folder_. open_file checks the path's text
// and extension before touching the disk, opens the file through open_beneath, and then checks
// what was really opened. open_beneath leaves the path rules to the kernel and falls back to
// open_beneath_walking where the system call does not exist.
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
    // True right after a slash, which is how empty segments are caught: "/a//b" fails at the
    // second slash, and "/css/" fails at the end.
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
        const std::size_t length = std::strlen(extension.suffix);
        // The path must be longer than the suffix, which also keeps the subtraction from wrapping.
        // For "/app.css" the compare starts at 8 - 4 = 4. Case matters, so ".CSS" has no type.
        if (path.size() > length &&
            path.compare(path.size() - length, length, extension.suffix) == 0)
            return extension.mime_type;
    }
    return nullptr;
}

} // namespace

common::UniqueFd open_beneath_walking(int dir_fd, const std::string &relative)
{
    common::UniqueFd folder;  // the folder reached so far; dir_fd itself at first
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = relative.find('/', start);
        // For "css/app.css" the first name is characters 0 to 2 and start becomes 4. On the last
        // name slash is npos, and substr cuts the huge count at the end of the text.
        const std::string name = relative.substr(start, slash - start);
        if (name.empty() || name == "." || name == "..")
            return common::UniqueFd();
        const int at = folder.valid() ? folder.get() : dir_fd;
        if (slash == std::string::npos)
            return common::UniqueFd(::openat(
                at, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        // O_PATH is enough for a folder that only serves as the base of the next openat.
        common::UniqueFd next(
            ::openat(at, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.valid())
            return common::UniqueFd();
        folder = std::move(next);
        start = slash + 1;
    }
}

common::UniqueFd open_beneath(int dir_fd, const std::string &relative)
{
    // Zeroed because openat2 rejects a nonzero mode when no file is being created.
    open_how how {};
    how.flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;  // a planted FIFO never blocks
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
    const long fd = ::syscall(SYS_openat2, dir_fd, relative.c_str(), &how, sizeof how);
    // Only a missing system call leads to the walk; any other error, such as a link on the way, is
    // the final answer.
    if (fd < 0 && errno == ENOSYS)
        return open_beneath_walking(dir_fd, relative);
    return common::UniqueFd(static_cast<int>(fd));
}

bool PageFolder::open(const std::string &dir, std::string &error)
{
    folder_ = common::UniqueFd(::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder_.valid())
        error = "cannot open the page's folder " + dir + ": " + std::strerror(errno);
    return folder_.valid();
}

bool PageFolder::open_file(const std::string &request_path, PageFile &file) const
{
    const std::string path = request_path == "/" ? "/index.html" : request_path;
    const char *mime_type = mime_type_of(path);
    if (!is_plain_path(path) || !mime_type)
        return false;
    // The leading slash is dropped because both ways of opening refuse an absolute path.
    file.fd = open_beneath(folder_.get(), path.substr(1));
    struct stat info {};
    // Checked on the descriptor, not the path, so a file swapped in later cannot differ from the
    // one checked. On failure file.fd may still hold a descriptor, while size and mime_type are
    // unchanged.
    if (!file.fd.valid() || fstat(file.fd.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<std::size_t>(info.st_size) > limits::page_file_bytes)
        return false;
    // The file is sent from its descriptor, which must block as files do.
    const int flags = ::fcntl(file.fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(file.fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        return false;
    file.size = static_cast<std::size_t>(info.st_size);
    file.mime_type = mime_type;
    return true;
}

} // namespace host
