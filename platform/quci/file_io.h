// file_io.h - the file steps of the store: reading a package, locking it as
// uci does, and replacing it whole (temp file, fsync, rename, dir fsync).
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "common/unique_fd.h"
#include "texts.h"

namespace quci {

struct FileRead {
    enum class Status { ok, missing, failed };
    Status status = Status::failed;
    FileBytes content;
    std::string problem; // why it failed
};

// Reads a whole regular file, in one read where its size holds (no larger
// than max_package_bytes).
FileRead read_file(const std::string &path);

// Where writes to `path` land: the final target when it is a symbolic link
// (possibly dangling), so a linked package stays a link, as with uci.
std::string resolve_links(const std::string &path);

using Clock = std::chrono::steady_clock;

// The lock `uci commit` takes: an exclusive flock on the package file
// itself, held while the object lives. A package without a file is locked
// through its directory until one is made. Once locked, the path must
// still name the locked file (a writer may have renamed a new file over it
// meanwhile, whose lock this is not); if not, the file there now is locked
// instead.
class PackageLock {
public:
    enum class Access { read, append };

    // Waits for the lock until `deadline` at the most.
    static std::optional<PackageLock> acquire(const std::string &path, Access access, Clock::time_point deadline,
                                              std::string &problem);
    PackageLock(PackageLock &&) noexcept = default;
    PackageLock &operator=(PackageLock &&) = delete;

    // Whether the locked thing is the package file (else its directory).
    bool has_file() const { return has_file_; }
    // The file's mode bits.
    mode_t mode() const { return mode_; }
    // Whether the path still names the locked file, or still names none.
    bool still_current() const;
    // The locked file's whole content.
    FileRead read() const;
    // Appends to the locked file (Access::append); on a short or failed
    // write or fsync, cuts it back to `old_size`.
    bool append(std::string_view text, off_t old_size, std::string &problem) const;

private:
    PackageLock(common::UniqueFd fd, std::string path, bool has_file);

    common::UniqueFd fd_; // closing it lets go of the lock
    std::string path_;
    bool has_file_;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    mode_t mode_ = 0600;
};

// Steps of a replacement at which a test can step in (and, answering
// true, make it fail there).
enum class ReplaceStep { before_rename };
using FaultHook = std::function<bool(ReplaceStep)>;

// A temp file ".NAME.uci-XXXXXX" beside a target, written whole, fsynced
// and given its mode; removed when the object goes unless renamed over the
// target.
class TempFile {
public:
    static std::optional<TempFile> write(const std::string &target, std::string_view content, mode_t mode,
                                         std::string &problem);
    TempFile(TempFile &&other) noexcept;
    TempFile &operator=(TempFile &&) = delete;
    ~TempFile();

    // Renames it over the target, then fsyncs the directory. `renamed`
    // tells whether the target was replaced (a failing directory fsync
    // comes after that).
    bool rename_over(bool &renamed, std::string &problem);

private:
    TempFile(std::string path, std::string target) : path_(std::move(path)), target_(std::move(target)) {}

    std::string path_; // empty once renamed
    std::string target_;
};

// "dir/name" -> "dir", "name" -> ".".
std::string directory_of(const std::string &path);
std::string base_name_of(const std::string &path);

} // namespace quci
