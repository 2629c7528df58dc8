// file_io.cpp - reading, locking and atomically replacing package files.
#include "file_io.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quci {

namespace {

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    ~Fd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const { return fd_; }
    // Closes now, reporting the error a late write may surface here.
    bool close()
    {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

std::string error_text(const std::string &what, const std::string &path)
{
    return what + " " + path + ": " + std::strerror(errno);
}

bool write_all(int fd, std::string_view content)
{
    while (!content.empty()) {
        const ssize_t written = ::write(fd, content.data(), content.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        content.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

bool fsync_directory(const std::string &directory)
{
    Fd dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return dir.get() >= 0 && ::fsync(dir.get()) == 0;
}

} // namespace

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
    FileRead result;
    // Non-blocking so a FIFO in the package's place cannot hang the reader.
    Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.get() < 0) {
        result.status = errno == ENOENT ? FileRead::Status::missing : FileRead::Status::failed;
        result.problem = error_text("cannot open", path);
        return result;
    }
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) {
        result.problem = error_text("cannot stat", path);
        return result;
    }
    if (!S_ISREG(info.st_mode)) {
        result.problem = path + " is not a regular file";
        return result;
    }
    result.content.reserve(static_cast<std::size_t>(info.st_size));
    std::vector<char> chunk(65536);
    for (;;) {
        const ssize_t got = ::read(file.get(), chunk.data(), chunk.size());
        if (got < 0) {
            if (errno == EINTR)
                continue;
            result.problem = error_text("cannot read", path);
            return result;
        }
        if (got == 0)
            break;
        result.content.append(chunk.data(), static_cast<std::size_t>(got));
    }
    result.status = FileRead::Status::ok;
    return result;
}

std::string resolve_links(const std::string &path)
{
    std::string current = path;
    // As many hops as the kernel follows itself.
    for (int hop = 0; hop < 40; ++hop) {
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return current;
        std::vector<char> target(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) + 1);
        const ssize_t length = ::readlink(current.c_str(), target.data(), target.size());
        if (length <= 0 || static_cast<std::size_t>(length) >= target.size())
            return current;
        std::string next(target.data(), static_cast<std::size_t>(length));
        current = next.front() == '/' ? next : directory_of(current) + "/" + next;
    }
    return current;
}

std::optional<FileLock> FileLock::acquire(const std::string &lock_path, std::string &problem)
{
    const int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        problem = error_text("cannot open lock", lock_path);
        return std::nullopt;
    }
    FileLock lock(fd);
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            problem = error_text("cannot lock", lock_path);
            return std::nullopt;
        }
    }
    return lock;
}

FileLock::~FileLock()
{
    if (fd_ >= 0)
        ::close(fd_); // releases the flock
}

std::optional<mode_t> file_mode(const std::string &path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    return info.st_mode & 07777;
}

bool replace_file(const std::string &target, std::string_view content, mode_t mode,
                  const FaultHook &fault, bool &renamed, std::string &problem)
{
    renamed = false;
    const std::string directory = directory_of(target);
    std::string temp_path = directory + "/." + base_name_of(target) + ".uci-XXXXXX";
    Fd temp(::mkostemp(temp_path.data(), O_CLOEXEC)); // made 0600
    if (temp.get() < 0) {
        problem = error_text("cannot create a temp file in", directory);
        return false;
    }
    const auto give_up = [&](const std::string &why) {
        problem = why;
        ::unlink(temp_path.c_str());
        return false;
    };
    if (!write_all(temp.get(), content))
        return give_up(error_text("cannot write", temp_path));
    if (::fchmod(temp.get(), mode) != 0)
        return give_up(error_text("cannot set the mode of", temp_path));
    if (::fsync(temp.get()) != 0)
        return give_up(error_text("cannot fsync", temp_path));
    if (!temp.close())
        return give_up(error_text("cannot close", temp_path));
    if (fault && fault(ReplaceStep::before_rename))
        return give_up("failure injected before the rename");
    if (::rename(temp_path.c_str(), target.c_str()) != 0)
        return give_up(error_text("cannot rename over", target));
    renamed = true;
    if (!fsync_directory(directory)) {
        problem = error_text("cannot fsync directory", directory);
        return false;
    }
    return true;
}

} // namespace quci
