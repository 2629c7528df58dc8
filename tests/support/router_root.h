// router_root.h - a temporary router root under /tmp, for the suites, the
// fuzz targets and the benchmarks alike: the installed package files, the
// test fixtures and the fake platform tools (fake init scripts under the
// root, fake `ubus` and `ip` first on PATH). Needs no test framework: a
// root that cannot be made throws.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

class RouterRoot {
public:
    struct Options {
        bool fake_ip = true;       // a logging `ip` first on PATH
        bool with_wg_tool = true;  // ROOT/usr/bin/wg present
        const char *label = "test";  // the root is /tmp/wgc-LABEL-XXXXXX
    };
    RouterRoot();
    explicit RouterRoot(Options options);
    // Removed with everything in it (unless $WG_KEEP_SANDBOX is set), by
    // the process that made it only; the environment it found is put back.
    ~RouterRoot();
    RouterRoot(const RouterRoot &) = delete;
    RouterRoot &operator=(const RouterRoot &) = delete;

    // Points WG_CLIENT_ROOT and PATH of this process at the root.
    void enter() const;

    const std::string &root() const { return root_; }
    std::string path(const std::string &system_path) const { return root_ + system_path; }

    std::string read(const std::string &system_path) const;
    // Writes the file whole with the mode, making its folders as needed.
    void write(const std::string &system_path, const std::string &content, int mode = 0600) const;
    bool exists(const std::string &system_path) const;
    // Removes a file or a whole tree, never following a link; a missing one is fine.
    void remove(const std::string &system_path) const;

    // The environment the module and the fakes see (WG_CLIENT_ROOT, PATH,
    // HOME, the sanitizers' options), for child processes.
    std::vector<std::string> environment() const;

private:
    std::string root_;
    std::string path_env_;
    std::string saved_path_;
    // The WG_CLIENT_ROOT found at the first enter(), put back at the end.
    mutable std::string saved_root_;
    mutable bool had_root_ = false;
    mutable bool entered_ = false;
    int owner_pid_ = 0;
};

// The build's outputs and the source tree.
std::string build_path(const std::string &name);
std::string source_path(const std::string &name);
// A file's whole content ("" when it cannot be read).
std::string read_file(const std::string &path);
// A file of tests/fixtures ("import/home.conf"), by path and by content
// (which throws for a fixture that is not there).
std::string fixture_path(const std::string &name);
std::string fixture(const std::string &name);

} // namespace testing_support
