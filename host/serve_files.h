// serve_files.h - safe forms for the files the web host writes under the
// root: private directories that are never a planted link, whole writes.
#pragma once

#include <string>

namespace host {

// An open file descriptor, closed when it goes out of scope.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd();
    Fd(Fd &&other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Fd &operator=(Fd &&other) noexcept;
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

private:
    int fd_;
};

// Makes dir with mode 0700 when it is missing, then opens it without
// following a link. Valid only when it is a real directory owned by this
// user; its mode is then set to 0700 if it was wider. Else a reason in error.
Fd open_private_directory(const std::string &dir, std::string &error);

// Writes all of text; false on any short write.
bool write_all(int fd, const std::string &text);

} // namespace host
