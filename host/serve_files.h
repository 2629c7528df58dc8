// serve_files.h - safe forms for the files the web host writes under the
// root: private directories that are never a planted link, whole writes;
// and small files read whole.
#pragma once

#include <cstddef>
#include <string>
#include <sys/stat.h>

namespace host {

// An open file descriptor, closed when it goes out of scope.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd();
    Fd(Fd &&other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Fd &operator=(Fd &&other) noexcept;
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Gives the descriptor up to a new owner.
    int release()
    {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_ = -1;
};

// Makes dir with mode 0700 when it is missing, then opens it without
// following a link. Valid only when it is a real directory owned by this
// user; its mode is then set to 0700 if it was wider. Else a reason in error.
Fd open_private_directory(const std::string &dir, std::string &error);

// Writes all of text; false on any short write.
bool write_all(int fd, const std::string &text);

// The whole of a regular file of at most limit bytes, opened without
// following a link at its name, and its status when info is given. False
// with the reason in error.
bool read_small_file(const std::string &path, std::size_t limit, std::string &content,
                     std::string &error, struct stat *info = nullptr);

} // namespace host
