// serve_files.cpp - private directories and small whole reads for the web host.
#include "serve_files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/file_io.h"

namespace host {

common::UniqueFd open_private_directory(const std::string &dir, std::string &error)
{
    // An existing name is no error yet: whatever holds it is judged after the open.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        error = "cannot make " + dir + ": " + std::strerror(errno);
        return common::UniqueFd();
    }
    common::UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    // The checks ask the open descriptor, not the path, so a rename in between cannot change what
    // is judged. A wrong owner sets no errno, hence the fixed text.
    if (!fd.valid() || fstat(fd.get(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != geteuid()) {
        error = dir + " is not a directory of ours";
        return common::UniqueFd();
    }
    // The mask takes in the setuid, setgid and sticky bits, so 02700 is reset as well as 0755.
    if ((info.st_mode & 07777) != 0700 && fchmod(fd.get(), 0700) != 0) {
        error = "cannot make " + dir + " private: " + std::strerror(errno);
        return common::UniqueFd();
    }
    return fd;
}

bool read_small_file(const std::string &path, std::size_t limit, std::string &content,
                     std::string &error, struct stat *status)
{
    // The type is known only after fstat, so the open itself must not wait on a FIFO without a
    // writer or take a terminal as the controlling one.
    common::UniqueFd fd(
        ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat info {};
    if (!fd.valid() || fstat(fd.get(), &info) != 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        error = path + " is not a regular file";
        return false;
    }
    // Filled before the read, so the caller has the status even when the read then fails.
    if (status)
        *status = info;
    content.clear();
    switch (common::read_bounded(fd.get(), limit, content)) {
    case common::ReadEnd::complete:
        return true;
    case common::ReadEnd::too_large:
        error = path + " is larger than " + std::to_string(limit) + " bytes";
        return false;
    case common::ReadEnd::failed:
        break;
    }
    error = path + ": " + std::strerror(errno);
    return false;
}

} // namespace host
