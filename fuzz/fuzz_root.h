// fuzz_root.h - a router root under /tmp for the method target: the
// installed files, the fixtures and the fake platform tools, with this
// process's environment pointed at it, and a provider endpoint that can
// never be reached.
#pragma once

#include <string>

namespace fuzz {

class FuzzRoot {
public:
    FuzzRoot();
    ~FuzzRoot();
    FuzzRoot(const FuzzRoot &) = delete;
    FuzzRoot &operator=(const FuzzRoot &) = delete;

    const std::string &root() const { return root_; }
    std::string path(const std::string &system_path) const { return root_ + system_path; }

    // "http://127.0.0.1:PORT" on a port bound by this process and never
    // listened on: every connection is refused at once.
    const std::string &closed_endpoint() const { return closed_endpoint_; }

    void write(const std::string &system_path, const std::string &content) const;
    std::string read(const std::string &system_path) const;
    // A file of the source tree ("tests/robustness/fixtures/wireguard").
    std::string source_file(const std::string &name) const;
    bool exists(const std::string &system_path) const;
    // Removes a file or a whole tree; a missing one is fine.
    void remove(const std::string &system_path) const;

private:
    std::string root_;
    std::string closed_endpoint_;
    int closed_port_fd_ = -1;
    int owner_pid_ = 0;
};

} // namespace fuzz
