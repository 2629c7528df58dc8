// fuzz_root.cpp - making, refreshing and removing the method target's root.
#include "fuzz_root.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <ftw.h>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fuzz {
namespace {

// Callback for nftw. It returns remove()'s result, and a non-zero return stops the walk, so one
// entry that cannot be removed leaves the rest in place. A directory goes only once it is empty,
// which is why both callers walk depth first.
int remove_entry(const char *path, const struct stat *, int, struct FTW *)
{
    return ::remove(path);
}

// Any status but zero ends the process, so setup never goes on with a half-made root.
void run(const std::string &line)
{
    if (std::system(line.c_str()) != 0) {
        std::fprintf(stderr, "fuzz root: failed: %s\n", line.c_str());
        std::abort();
    }
}

std::string source_path(const std::string &name) { return std::string(WG_SOURCE_DIR) + "/" + name; }

} // namespace

FuzzRoot::FuzzRoot() : owner_pid_(getpid())
{
    char pattern[] = "/tmp/wgc-fuzz-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so the pattern must be a writable array and is
    // copied into root_ only afterwards.
    if (!mkdtemp(pattern))
        std::abort();
    root_ = pattern;
    // The trailing "/." copies what a tree holds, dot files included, instead of the tree's
    // directory itself. The trees land on top of each other in this order, so a later one replaces
    // a file of the same path.
    for (const char *tree : {"files", "tests/fixtures/root", "tests/fakes/root"})
        run("cp -a '" + source_path(tree) + "/.' '" + root_ + "/'");
    run("mkdir -p '" + root_ + "/tmp' '" + root_ + "/etc/wireguard/token' '" + root_ +
        "/usr/bin' '" + root_ + "/fake/ubus'");
    // The target is an absolute host path, so the root's wg is the host's own program. The
    // directory was made just above, and a wg already copied there would make symlink fail and
    // abort.
    if (symlink("/usr/bin/wg", path("/usr/bin/wg").c_str()) != 0)
        std::abort();

    // Bound but never listening: a connection to it is refused, and no
    // other program can take the port while the run lasts.
    closed_port_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays zero, which asks the kernel for any free one; getsockname then overwrites
    // address with the port really bound.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (closed_port_fd_ < 0 ||
        bind(closed_port_fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        getsockname(closed_port_fd_, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        std::abort();
    closed_endpoint_ = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));

    const char *old_path = std::getenv("PATH");
    // The fake tools come first, so they win over host programs of the same name. The copies above
    // ran before this and used the original PATH.
    const std::string path_env = source_path("tests/fakes/bin") + ":" +
                                 (old_path ? old_path : "/usr/sbin:/usr/bin:/sbin:/bin");
    setenv("WG_CLIENT_ROOT", root_.c_str(), 1);
    setenv("PATH", path_env.c_str(), 1);
    setenv("HOME", root_.c_str(), 1);
}

FuzzRoot::~FuzzRoot()
{
    // Children that leave through exit() run destructors too; only the
    // process that made the root removes it.
    if (getpid() != owner_pid_)
        return;
    if (closed_port_fd_ >= 0)
        close(closed_port_fd_);
    // FTW_DEPTH visits a directory after its contents, and FTW_PHYS does not follow links, so the
    // wg link is removed and not the host program it points to.
    if (!std::getenv("WG_KEEP_SANDBOX"))
        nftw(root_.c_str(), remove_entry, 32, FTW_DEPTH | FTW_PHYS);
}

void FuzzRoot::write(const std::string &system_path, const std::string &content) const
{
    const std::string full = path(system_path);
    // The parent directory must already exist, or open fails and aborts. The mode given here
    // applies only to a newly created file, so fchmod sets it again for one that was there before.
    const int fd = ::open(full.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        std::abort();
    std::size_t done = 0;
    // A write may take fewer bytes than asked, so the loop goes on from done. Empty content skips
    // it and leaves an empty file.
    while (done < content.size()) {
        const ssize_t wrote = ::write(fd, content.data() + done, content.size() - done);
        if (wrote <= 0)
            std::abort();
        done += static_cast<std::size_t>(wrote);
    }
    ::fchmod(fd, 0600);
    ::close(fd);
}

// A file that cannot be opened reads as an empty string, the same as an empty file; exists() tells
// the two apart.
std::string FuzzRoot::read(const std::string &system_path) const
{
    std::ifstream in(path(system_path), std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

std::string FuzzRoot::source_file(const std::string &name) const
{
    std::ifstream in(source_path(name), std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

bool FuzzRoot::exists(const std::string &system_path) const
{
    struct stat info {};
    // lstat looks at the link itself, so a dangling link still counts as existing.
    return lstat(path(system_path).c_str(), &info) == 0;
}

void FuzzRoot::remove(const std::string &system_path) const
{
    nftw(path(system_path).c_str(), remove_entry, 32, FTW_DEPTH | FTW_PHYS);
}

} // namespace fuzz
