// temp_root.h - a temporary root with an empty ROOT/etc/config for one
// test, with WG_CLIENT_ROOT pointing at it while the object lives.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>

#include "quci.h"

namespace quci_test {

class TempRoot {
public:
    TempRoot();
    ~TempRoot();
    TempRoot(const TempRoot &) = delete;
    TempRoot &operator=(const TempRoot &) = delete;

    const std::string &root() const { return root_; }
    // ROOT/etc/config/<package>
    std::string file(const std::string &package) const;

    void write(const std::string &package, const std::string &content, mode_t mode = 0600) const;
    std::string read(const std::string &package) const;
    bool exists(const std::string &package) const;
    mode_t mode(const std::string &package) const;
    ino_t inode(const std::string &package) const;
    // Names in ROOT/etc/config, sorted.
    std::string listing() const;
    // Names starting with '.' in a folder (but . and ..), sorted.
    static std::string hidden_entries(const std::string &folder);

private:
    std::string root_;
    std::string saved_root_;
    bool had_root_ = false;
};

// Runs a shell line in ROOT with the test's environment; returns its
// stdout and stderr together, and its exit status.
std::string run_shell(const std::string &line, int &status);

// The value at a path through the C interface, or "<none>".
std::string get(quci_context *ctx, const std::string &path);

struct HandleDeleter {
    void operator()(quci_context *ctx) const { quci_free(ctx); }
};
using Handle = std::unique_ptr<quci_context, HandleDeleter>;

// Holds uci's lock on a package: an exclusive flock on the file itself.
// A forked child closes its copy with release() (closing, not unlocking:
// the flock belongs to the open file both share).
class HeldLock {
public:
    explicit HeldLock(const std::string &file);
    HeldLock(const HeldLock &) = delete;
    HeldLock &operator=(const HeldLock &) = delete;
    ~HeldLock() { release(); }
    void release();

private:
    int fd_;
};

// Runs `work` in a child process while the test holds uci's lock on the
// package, and lets go after a while: having checked that the file stayed
// as it was, and, given `renamed_in`, after renaming a file of that text
// over the package as another writer would. The child's exit status: 0
// when `work` answered true.
int run_behind_held_lock(const TempRoot &root, const std::string &package, const std::function<bool()> &work,
                         const std::string &renamed_in = {});

} // namespace quci_test
