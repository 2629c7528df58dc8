// fs.h - safe forms for files and directories at fixed, shared paths such
// as /tmp/wg.uci.batch and /tmp/wg_upload: nothing planted there (a link,
// a FIFO, someone else's directory) ever decides what is written or where.
#pragma once

#include <string>

namespace wg {

// An open file descriptor, closed on every path.
class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd &&other) noexcept : fd_(other.release()) {}
    UniqueFd &operator=(UniqueFd &&other) noexcept
    {
        if (this != &other) {
            reset();
            fd_ = other.release();
        }
        return *this;
    }
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release()
    {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset();

private:
    int fd_;
};

// Removes whatever is at path first, then creates a new regular file there
// with O_CREAT|O_EXCL|O_NOFOLLOW, mode 0600. Invalid when that fails.
UniqueFd create_fresh_file(const std::string &path);

// Removes path and everything below it without following any link (a link
// is removed itself, never its target). True when nothing is left there.
bool remove_tree(const std::string &path);

// True when path is a real directory (not a link) owned by this user.
bool is_own_directory(const std::string &path);

// Makes path with mkdir mode 0700 (no -p) and answers whether it is then a
// real directory of ours; a directory that already stands there counts
// only when it passes the same test.
bool make_private_directory(const std::string &path);

// Writes all of text; false on any short write.
bool write_all(int fd, const std::string &text);

} // namespace wg
