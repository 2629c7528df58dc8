// serve_upload.cpp - the upload name rules and the safe write into the
// upload directory, relative to the directory's own descriptor.
#include "serve_upload.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <jansson.h>
#include <unistd.h>

#include "common/file_io.h"
#include "common/root_path.h"
#include "serve_files.h"

namespace host {
namespace {

// The module builds "/tmp/wg_upload/%s" in 256 bytes.
constexpr std::size_t longest_name = 240;

bool is_valid_utf8(const std::string &text)
{
    json_t *probe = json_stringn(text.data(), text.size());
    if (!probe)
        return false;
    json_decref(probe);
    return true;
}

} // namespace

std::string upload_name_problem(const std::string &name)
{
    if (name.empty())
        return "the file has no name";
    if (name.size() > longest_name)
        return "the file name is longer than 240 bytes";
    if (name == "." || name == "..")
        return "the file name is not a plain name";
    for (unsigned char c : name) {
        if (c == '/' || c == '\\')
            return "the file name must not hold a path";
        if (c < 0x20 || c == 0x7f)
            return "the file name holds a control character";
    }
    if (!is_valid_utf8(name))
        return "the file name is not valid UTF-8";
    return "";
}

bool place_upload(const std::string &name, const std::string &content, std::string &error)
{
    error = upload_name_problem(name);
    if (!error.empty())
        return false;
    if (content.size() > upload_size_limit) {
        error = "the file is larger than the upload limit";
        return false;
    }
    common::UniqueFd dir = open_private_directory(common::root_path("/tmp/wg_upload"), error);
    if (!dir.valid())
        return false;
    // A link or a file planted under the name is removed, never followed;
    // a directory of that name stays and refuses the upload.
    if (unlinkat(dir.get(), name.c_str(), 0) != 0 && errno != ENOENT) {
        error = "something that is not a file is in the way";
        return false;
    }
    common::UniqueFd file(
        openat(dir.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file.valid()) {
        error = std::string("cannot create the file: ") + std::strerror(errno);
        return false;
    }
    if (!common::write_all(file.get(), content)) {
        error = "cannot write the file";
        unlinkat(dir.get(), name.c_str(), 0);
        return false;
    }
    return true;
}

} // namespace host
