// file_io.cpp - reading, locking and atomically replacing package files.
#include "file_io.h"

#include "common/file_io.h"
#include "common/unique_fd.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace quci {

namespace {

// Reads errno, so it must run before any other call that could change it.
std::string error_text(const std::string &what, const std::string &path)
{
    return what + " " + path + ": " + std::strerror(errno);
}

// A rename is an entry in the directory, so it takes an fsync of the directory itself, not of the
// file, to make it last through a power cut.
bool fsync_directory(const std::string &directory)
{
    const common::UniqueFd dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return dir.get() >= 0 && ::fsync(dir.get()) == 0;
}

// Reads an open regular file from its start, straight into the buffer the
// package will keep: sized from the file, so one read takes it all, and
// grown if the file grows meanwhile.
FileRead read_descriptor(int fd, const std::string &path)
{
    // The status starts as failed, so an early return only has to fill in the problem; ok is set
    // once the end of the file has been seen.
    FileRead result;
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        result.problem = error_text("cannot stat", path);
        return result;
    }
    if (!S_ISREG(info.st_mode)) {
        result.problem = path + " is not a regular file";
        return result;
    }
    // Refused before any room is made for it: a router could not hold it.
    if (static_cast<unsigned long long>(info.st_size) > max_package_bytes) {
        result.problem = path + " is too large to be a package";
        return result;
    }
    // PackageLock::read() may come here again with the same descriptor, whose offset the last read
    // left at the end.
    if (::lseek(fd, 0, SEEK_SET) != 0) {
        result.problem = error_text("cannot read", path);
        return result;
    }
    FileBytes &bytes = result.content;
    // One byte more than the size, to see the end in the same read.
    bytes.make_room(static_cast<std::size_t>(info.st_size) + 1);
    // A 100-byte file gets room for 101: the first read brings 100, the next has one byte of room
    // and returns 0, the end. The buffer must never be full at a read, since a read of zero bytes
    // also returns 0 and would pass for the end.
    for (;;) {
        // A file growing while it is read: room up to one byte past the
        // largest package, enough to see that it is too large.
        if (bytes.size() == bytes.capacity())
            bytes.make_room(std::min(bytes.capacity() * 2, max_package_bytes + 1));
        const ssize_t got = ::read(fd, bytes.end_of_data(), bytes.capacity() - bytes.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            result.problem = error_text("cannot read", path);
            return result;
        }
        if (got == 0)
            break;
        bytes.set_size(bytes.size() + static_cast<std::size_t>(got));
        if (bytes.size() > max_package_bytes) {
            result.problem = path + " is too large to be a package";
            return result;
        }
    }
    result.status = FileRead::Status::ok;
    return result;
}

// After failed, errno still holds the reason from flock, which acquire() puts into its message.
enum class Locking { locked, timed_out, failed };

// An exclusive flock, waited for until the deadline.
Locking lock_until(int fd, Clock::time_point deadline)
{
    // The pauses double from 1 ms through 2, 4, 8 and 16 to 32 ms and stay there, so a short wait
    // ends quickly and a long one costs few wakeups.
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        // A blocking flock has no time limit, hence the polling. The lock is tried before the
        // clock is looked at, so a free lock is taken even when the deadline has passed.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return Locking::locked;
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK)
            return Locking::failed;
        const auto now = Clock::now();
        if (now >= deadline)
            return Locking::timed_out;
        // Cut to the time left, so that the last pause ends at about the deadline and one more try
        // follows it.
        std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::milliseconds(32));
    }
}

} // namespace

// A slash in first place is itself the directory: "/name" gives "/", not an empty string.
std::string directory_of(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_name_of(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

FileRead read_file(const std::string &path)
{
    // Non-blocking so a FIFO in the package's place cannot hang the reader.
    const common::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.get() < 0) {
        FileRead result;
        // A dangling symbolic link also gives ENOENT and so counts as missing. The problem text is
        // filled in for both outcomes.
        result.status = errno == ENOENT ? FileRead::Status::missing : FileRead::Status::failed;
        result.problem = error_text("cannot open", path);
        return result;
    }
    return read_descriptor(file.get(), path);
}

std::string resolve_links(const std::string &path)
{
    std::string current = path;
    // As many hops as the kernel follows itself.
    for (int hop = 0; hop < 40; ++hop) {
        struct stat info {};
        // lstat looks at the link itself. A path that names nothing ends the walk too, which is
        // how a dangling link yields the name its file would have.
        if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return current;
        // Some file systems report size 0 for a link, hence the 255. The extra byte shows
        // truncation: a target that fills the whole buffer may have been cut, and is not followed.
        std::vector<char> target(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) + 1);
        const ssize_t length = ::readlink(current.c_str(), target.data(), target.size());
        if (length <= 0 || static_cast<std::size_t>(length) >= target.size())
            return current;
        std::string next(target.data(), static_cast<std::size_t>(length));
        // A relative target counts from the link's own directory: "/a/b" pointing to "../c"
        // becomes "/a/../c". The length check above ensures that front() has a character to look
        // at.
        current = next.front() == '/' ? next : directory_of(current) + "/" + next;
    }
    return current;
}

// --- PackageLock ------------------------------------------------------------------

PackageLock::PackageLock(common::UniqueFd fd, std::string path, bool has_file)
    : fd_(std::move(fd)), path_(std::move(path)), has_file_(has_file)
{
    // Identity comes from the descriptor, not the path, which may name another file by now. For a
    // directory lock the fields keep their defaults, so mode() gives 0600 for the file yet to be
    // made.
    struct stat info {};
    if (has_file_ && ::fstat(fd_.get(), &info) == 0) {
        device_ = info.st_dev;
        inode_ = info.st_ino;
        mode_ = info.st_mode & 07777;
    }
}

std::optional<PackageLock> PackageLock::acquire(const std::string &path, Access access,
                                                Clock::time_point deadline, std::string &problem)
{
    // flock needs no write access, so reading is enough for Access::read. O_APPEND puts writes at
    // the end of the file wherever read() left the offset.
    const int flags = (access == Access::append ? O_RDWR | O_APPEND : O_RDONLY) | O_CLOEXEC | O_NONBLOCK;
    for (;;) {
        int opened = ::open(path.c_str(), flags);
        const bool has_file = opened >= 0;
        if (!has_file) {
            // Only a missing file leads to the directory lock; any other error, such as denied
            // permission, ends the attempt.
            if (errno != ENOENT) {
                problem = error_text("cannot open", path);
                return std::nullopt;
            }
            opened = ::open(directory_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (opened < 0) {
                problem = error_text("cannot open", directory_of(path));
                return std::nullopt;
            }
        }
        common::UniqueFd fd(opened);
        if (has_file) {
            struct stat info {};
            if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
                problem = path + " is not a regular file";
                return std::nullopt;
            }
        }
        switch (lock_until(fd.get(), deadline)) {
        case Locking::locked:
            break;
        case Locking::timed_out:
            problem = "another writer holds the lock on " + path + " for too long";
            return std::nullopt;
        case Locking::failed:
            problem = error_text("cannot lock", path);
            return std::nullopt;
        }
        PackageLock lock(std::move(fd), path, has_file);
        // Say we wait on inode 10 while its holder renames inode 11 over the path. We then get the
        // lock on 10, which guards nothing any more, so the loop closes it and opens 11. A file
        // made while we waited for the directory lock is caught the same way.
        if (lock.still_current())
            return lock;
        // lock_until() can succeed after the deadline, so without this check a path replaced again
        // and again could keep the loop going.
        if (Clock::now() >= deadline) {
            problem = path + " kept being replaced while waiting for its lock";
            return std::nullopt;
        }
    }
}

bool PackageLock::still_current() const
{
    struct stat info {};
    // stat follows links, as the open in acquire() did, so both look at the final file. Without a
    // file, only ENOENT confirms that there still is none.
    if (::stat(path_.c_str(), &info) != 0)
        return !has_file_ && errno == ENOENT;
    return has_file_ && info.st_dev == device_ && info.st_ino == inode_;
}

FileRead PackageLock::read() const
{
    // Under a directory lock the descriptor is the directory, and this fails as not a regular
    // file; has_file() tells the two apart.
    return read_descriptor(fd_.get(), path_);
}

// `old_size` must be the file's size under this same lock, since a failure cuts the file back to
// exactly that length.
bool PackageLock::append(std::string_view text, off_t old_size, std::string &problem) const
{
    if (common::write_all(fd_.get(), text) && ::fsync(fd_.get()) == 0)
        return true;
    // The message is built before the cut, whose calls could overwrite errno.
    problem = error_text("cannot append to", path_);
    // A short append (a full disk) would leave half a section behind.
    if (::ftruncate(fd_.get(), old_size) == 0)
        ::fsync(fd_.get());
    return false;
}

// --- TempFile -----------------------------------------------------------------------

std::optional<TempFile> TempFile::write(const std::string &target, std::string_view content, mode_t mode,
                                        std::string &problem)
{
    const std::string directory = directory_of(target);
    // It sits beside the target because rename cannot cross file systems. mkostemp replaces the
    // X's in place, so `path` then holds the real name.
    std::string path = directory + "/." + base_name_of(target) + ".uci-XXXXXX";
    common::UniqueFd temp(::mkostemp(path.data(), O_CLOEXEC)); // made 0600
    if (temp.get() < 0) {
        problem = error_text("cannot create a temp file in", directory);
        return std::nullopt;
    }
    // Owns the name from here on, so each failure below removes the file through the destructor.
    // The mode is set before the fsync, which then covers it, and release() keeps `temp` from
    // closing the descriptor a second time.
    TempFile file(path, target);
    if (!common::write_all(temp.get(), content))
        problem = error_text("cannot write", path);
    else if (::fchmod(temp.get(), mode) != 0)
        problem = error_text("cannot set the mode of", path);
    else if (::fsync(temp.get()) != 0)
        problem = error_text("cannot fsync", path);
    else if (::close(temp.release()) != 0) // a late write error may surface here
        problem = error_text("cannot close", path);
    else
        return file;
    return std::nullopt;
}

TempFile::TempFile(TempFile &&other) noexcept : path_(std::move(other.path_)), target_(std::move(other.target_))
{
    // A moved-from string may keep its text, and the destructor of `other` would then delete the
    // file that now belongs to this object.
    other.path_.clear();
}

TempFile::~TempFile()
{
    if (!path_.empty())
        ::unlink(path_.c_str());
}

bool TempFile::rename_over(bool &renamed, std::string &problem)
{
    renamed = false;
    // Readers see either the old file or the new one, never a part. On failure `path_` stays set,
    // so the temp file is still removed.
    if (::rename(path_.c_str(), target_.c_str()) != 0) {
        problem = error_text("cannot rename over", target_);
        return false;
    }
    // The temp name no longer exists, so the destructor must not unlink it. From here a false
    // return comes with `renamed` true: the new content is in place, but may not outlast a power
    // cut.
    path_.clear();
    renamed = true;
    const std::string directory = directory_of(target_);
    if (!fsync_directory(directory)) {
        problem = error_text("cannot fsync directory", directory);
        return false;
    }
    return true;
}

} // namespace quci
