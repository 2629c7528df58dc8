// file_io.h - the file steps of the store: reading a package, the lock file
// beside it, and replacing it whole (temp file, fsync, rename, dir fsync).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace quci {

struct FileRead {
    enum class Status { ok, missing, failed };
    Status status = Status::failed;
    std::string content;
    std::string problem; // why it failed
};

// Reads a whole regular file.
FileRead read_file(const std::string &path);

// Where writes to `path` land: the final target when it is a symbolic link
// (possibly dangling), so a linked package stays a link, as with uci.
std::string resolve_links(const std::string &path);

// An exclusive flock on a lock file, held while the object lives.
class FileLock {
public:
    static std::optional<FileLock> acquire(const std::string &lock_path, std::string &problem);
    FileLock(FileLock &&other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    FileLock &operator=(FileLock &&) = delete;
    ~FileLock();

private:
    explicit FileLock(int fd) : fd_(fd) {}
    int fd_;
};

// Steps of a replacement at which a test can make it fail.
enum class ReplaceStep { before_rename };
using FaultHook = std::function<bool(ReplaceStep)>; // true: fail there

// Writes `content` to a temp file ".NAME.uci-XXXXXX" beside `target`,
// fsyncs it, gives it `mode` and renames it over `target`, then fsyncs the
// directory. On failure before the rename the target is untouched and the
// temp file removed. `renamed` tells whether the target was replaced (a
// failing directory fsync comes after that).
bool replace_file(const std::string &target, std::string_view content, mode_t mode,
                  const FaultHook &fault, bool &renamed, std::string &problem);

// Mode bits of an existing file, null when there is none.
std::optional<mode_t> file_mode(const std::string &path);

// "dir/name" -> "dir", "name" -> ".".
std::string directory_of(const std::string &path);
std::string base_name_of(const std::string &path);

} // namespace quci
