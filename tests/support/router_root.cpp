// router_root.cpp - making, filling, entering and removing router roots.
#include "support/router_root.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <ftw.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include "common/file_io.h"
#include "common/unique_fd.h"

namespace testing_support {
namespace {

// Makes a disposable router file tree under /tmp, points the process at it on request, and finally
// restores the environment and deletes the tree. The constructor fills the root and works out the
// PATH, enter() applies both, and the destructor undoes what enter() changed. File members take
// router paths such as /etc/config/wireguard and put the root in front. Whole trees are removed by
// walking them with the callback here, children before their folder.
int remove_entry(const char *path, const struct stat *, int, struct FTW *)
{
    return ::remove(path);
}

// The line goes through the shell, so callers put paths in single quotes and the paths must hold
// none themselves. A nonzero status throws.
void run(const std::string &line)
{
    if (std::system(line.c_str()) != 0)
        throw std::runtime_error("router root: failed: " + line);
}

void copy_tree(const std::string &from, const std::string &to)
{
    // The "/." copies the folder's contents, hidden files included, instead of the folder itself;
    // -a keeps modes and links.
    run("cp -a '" + from + "/.' '" + to + "/'");
}

// mkdir -p of the folder a file goes into.
void make_folders_for(const std::string &file)
{
    // Starts after the leading slash and stops at the last one, so for /a/b/c it makes /a and /a/b
    // but not c.
    for (std::size_t slash = file.find('/', 1); slash != std::string::npos;
         slash = file.find('/', slash + 1)) {
        const std::string folder = file.substr(0, slash);
        if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST)
            throw std::runtime_error("router root: cannot make " + folder);
    }
}

} // namespace

std::string build_path(const std::string &name) { return std::string(WG_BUILD_DIR) + "/" + name; }
std::string source_path(const std::string &name) { return std::string(WG_SOURCE_DIR) + "/" + name; }

std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

std::string fixture_path(const std::string &name) { return source_path("tests/fixtures/" + name); }

std::string fixture(const std::string &name)
{
    std::ifstream in(fixture_path(name), std::ios::binary);
    if (!in.good())
        throw std::runtime_error("no fixture " + name);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

RouterRoot::RouterRoot() : RouterRoot(Options{}) {}

RouterRoot::RouterRoot(Options options) : owner_pid_(::getpid())
{
    std::string pattern = std::string("/tmp/wgc-") + options.label + "-XXXXXX";
    // mkdtemp replaces the X's in place, so the pattern holds the real folder name afterwards.
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error(std::string("router root: mkdtemp: ") + std::strerror(errno));
    root_ = pattern;
    // The order matters: a later copy overwrites files of the same name, so fixtures win over the
    // package files and fakes over both.
    copy_tree(source_path("files"), root_);
    copy_tree(source_path("tests/fixtures/root"), root_);
    copy_tree(source_path("tests/fakes/root"), root_);
    // The glob stands outside the quotes so that the shell expands it, and it needs the
    // configuration files copied above.
    run("mkdir -p '" + root_ + "/tmp' '" + root_ + "/etc/wireguard/token' '" + root_ +
        "/usr/bin' '" + root_ + "/fake/ubus' && chmod 600 '" + root_ + "'/etc/config/*");
    if (options.with_wg_tool && ::symlink("/usr/bin/wg", path("/usr/bin/wg").c_str()) != 0)
        throw std::runtime_error("router root: cannot link the wg tool");

    // The fakes folder holds bin/ (first on PATH) and log.sh.
    const std::string fakes = source_path("tests/fakes");
    std::string bin = fakes + "/bin";
    if (!options.fake_ip) {
        // Everything but ip: the caller runs with the real one in a namespace.
        bin = root_ + "/fakebin";
        // log.sh goes one level above the fake tools, the same place it has beside bin/ in the
        // fakes folder.
        run("mkdir -p '" + bin + "' && cp '" + fakes + "/bin/ubus' '" + bin + "/' && cp '" + fakes +
            "/log.sh' '" + root_ + "/log.sh'");
    }
    const char *old_path = std::getenv("PATH");
    saved_path_ = old_path ? old_path : "/usr/sbin:/usr/bin:/sbin:/bin";
    path_env_ = bin + ":" + saved_path_;
}

RouterRoot::~RouterRoot()
{
    // Children that leave through exit() run destructors too.
    if (::getpid() != owner_pid_)
        return;
    // Without an enter() the environment was never touched, so there is nothing to put back.
    if (entered_) {
        ::setenv("PATH", saved_path_.c_str(), 1);
        if (had_root_)
            ::setenv("WG_CLIENT_ROOT", saved_root_.c_str(), 1);
        else
            ::unsetenv("WG_CLIENT_ROOT");
    }
    // FTW_DEPTH visits a folder after its contents, so it is empty when removed; FTW_PHYS removes
    // links such as the one to wg without following them.
    if (!root_.empty() && !std::getenv("WG_KEEP_SANDBOX"))
        ::nftw(root_.c_str(), remove_entry, 32, FTW_DEPTH | FTW_PHYS);
}

void RouterRoot::enter() const
{
    // Saves the old value on the first call only; a second call would otherwise record this root
    // as the one to restore.
    if (!entered_) {
        const char *old_root = std::getenv("WG_CLIENT_ROOT");
        had_root_ = old_root != nullptr;
        saved_root_ = old_root ? old_root : "";
        entered_ = true;
    }
    ::setenv("WG_CLIENT_ROOT", root_.c_str(), 1);
    ::setenv("PATH", path_env_.c_str(), 1);
}

std::string RouterRoot::read(const std::string &system_path) const
{
    return read_file(path(system_path));
}

void RouterRoot::write(const std::string &system_path, const std::string &content, int mode) const
{
    const std::string full = path(system_path);
    make_folders_for(full);
    common::UniqueFd fd(::open(full.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
    // The mode given to open is cut by the umask and ignored for an existing file, so fchmod sets
    // it exactly.
    if (!fd.valid() || !common::write_all(fd.get(), content) ||
        ::fchmod(fd.get(), static_cast<mode_t>(mode)) != 0)
        throw std::runtime_error("router root: cannot write " + full);
}

bool RouterRoot::exists(const std::string &system_path) const
{
    struct stat info {};
    // lstat looks at the link itself, so a link with a missing target still exists.
    return ::lstat(path(system_path).c_str(), &info) == 0;
}

void RouterRoot::remove(const std::string &system_path) const
{
    ::nftw(path(system_path).c_str(), remove_entry, 32, FTW_DEPTH | FTW_PHYS);
}

std::vector<std::string> RouterRoot::environment() const
{
    // This is the child's complete environment; other variables of this process are not passed on.
    std::vector<std::string> env = {"WG_CLIENT_ROOT=" + root_, "PATH=" + path_env_,
                                    "HOME=" + root_, "LANG=C"};
    for (const char *keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
        if (const char *value = std::getenv(keep))
            env.push_back(std::string(keep) + "=" + value);
    return env;
}

} // namespace testing_support
