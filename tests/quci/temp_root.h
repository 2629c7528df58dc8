// temp_root.h - a temporary root with an empty ROOT/etc/config for one
// test, with WG_CLIENT_ROOT pointing at it while the object lives.
#pragma once

#include <string>
#include <sys/types.h>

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

} // namespace quci_test
