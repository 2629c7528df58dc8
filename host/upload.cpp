// upload.cpp - `upload FILE [NAME]`: places a file into the upload folder
// as the web host's upload does, so imports work from a shell too.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "commands.h"
#include "common/file_io.h"
#include "common/unique_fd.h"
#include "serve_upload.h"

namespace host {
namespace {

std::string base_name(const std::string &path)
{
    return path.substr(path.find_last_of('/') + 1);
}

// The whole file, refused when it is no regular file or beyond the upload
// limit; reading stops one byte past the limit.
bool read_source(const std::string &path, std::string &content, std::string &error)
{
    common::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat info {};
    if (!fd.valid() || ::fstat(fd.get(), &info) != 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        error = path + " is not a regular file";
        return false;
    }
    switch (common::read_bounded(fd.get(), upload_size_limit, content)) {
    case common::ReadEnd::complete:
        return true;
    case common::ReadEnd::too_large:
        error = path + " is larger than the upload limit of " + std::to_string(upload_size_limit) +
                " bytes";
        return false;
    case common::ReadEnd::failed:
        break;
    }
    error = path + ": " + std::strerror(errno);
    return false;
}

} // namespace

int run_upload(const std::string &, const std::vector<std::string> &args)
{
    if (args.empty() || args.size() > 2) {
        std::fprintf(stderr, "rpc-host: usage: upload FILE [NAME]\n");
        return 2;
    }
    const std::string name = args.size() == 2 ? args[1] : base_name(args[0]);
    if (const std::string problem = upload_name_problem(name); !problem.empty()) {
        std::fprintf(stderr, "rpc-host: %s\n", problem.c_str());
        return 2;
    }
    std::string content, error;
    if (!read_source(args[0], content, error) || !place_upload(name, content, error)) {
        std::fprintf(stderr, "rpc-host: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

} // namespace host
