// temp_root.cpp - the temporary root of the store tests.
#include "temp_root.h"

#include "support/router_root.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <stdexcept>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace quci_test {

namespace {

// Gives the store tests a temporary directory tree that WG_CLIENT_ROOT points to, with helpers to
// inspect it, run shell lines and make work wait behind a file lock. The constructor saves the
// variable and the destructor deletes the tree through nftw, which calls remove_entry on its
// entries, then puts the variable back. The environment belongs to the whole process, so two roots
// alive at once must end in the reverse of the order in which they were made.
int remove_entry(const char *path, const struct stat *, int, struct FTW *)
{
    return ::remove(path);
}

} // namespace

TempRoot::TempRoot()
{
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quci-test-XXXXXX";
    // mkdtemp replaces the X characters in place, so the pattern holds the real path afterwards.
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    ::mkdir((root_ + "/etc").c_str(), 0755);
    ::mkdir((root_ + "/etc/config").c_str(), 0755);
    // Copied into a string because the pointer from getenv may no longer hold the old value after
    // setenv.
    if (const char *saved = std::getenv("WG_CLIENT_ROOT")) {
        had_root_ = true;
        saved_root_ = saved;
    }
    ::setenv("WG_CLIENT_ROOT", root_.c_str(), 1);
}

// FTW_DEPTH visits a directory after its contents, so it is empty when removed. FTW_PHYS does not
// follow symbolic links, so what they point to stays.
TempRoot::~TempRoot()
{
    ::nftw(root_.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
    if (had_root_)
        ::setenv("WG_CLIENT_ROOT", saved_root_.c_str(), 1);
    else
        ::unsetenv("WG_CLIENT_ROOT");
}

std::string TempRoot::file(const std::string &package) const
{
    return root_ + "/etc/config/" + package;
}

// An existing file is truncated and keeps its inode. The mode is set by chmod afterwards, so the
// umask has no part in it.
void TempRoot::write(const std::string &package, const std::string &content, mode_t mode) const
{
    const std::string path = file(package);
    FILE *out = std::fopen(path.c_str(), "wb");
    if (!out)
        throw std::runtime_error("cannot write " + path);
    std::fwrite(content.data(), 1, content.size(), out);
    std::fclose(out);
    ::chmod(path.c_str(), mode);
}

std::string TempRoot::read(const std::string &package) const
{
    return exists(package) ? testing_support::read_file(file(package)) : "<missing>";
}

bool TempRoot::exists(const std::string &package) const
{
    struct stat info {};
    // lstat looks at the entry itself, so a dangling symbolic link counts as existing.
    return ::lstat(file(package).c_str(), &info) == 0;
}

mode_t TempRoot::mode(const std::string &package) const
{
    struct stat info {};
    // The mask drops the file type and keeps the permission bits: 0100644 becomes 0644. A missing
    // file gives 0.
    return ::stat(file(package).c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

ino_t TempRoot::inode(const std::string &package) const
{
    struct stat info {};
    return ::stat(file(package).c_str(), &info) == 0 ? info.st_ino : 0;
}

namespace {

std::string names_in(const std::string &folder, bool hidden_only)
{
    std::vector<std::string> names;
    if (DIR *dir = ::opendir(folder.c_str())) {
        while (const dirent *entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != ".." && (!hidden_only || name.front() == '.'))
                names.push_back(name);
        }
        ::closedir(dir);
    }
    // readdir promises no order, so sorting makes the text comparable. A folder that cannot be
    // opened gives an empty text.
    std::sort(names.begin(), names.end());
    std::string text;
    for (const std::string &name : names)
        text += name + "\n";
    return text;
}

} // namespace

std::string TempRoot::listing() const
{
    return names_in(root_ + "/etc/config", false);
}

std::string TempRoot::hidden_entries(const std::string &folder)
{
    return names_in(folder, true);
}

std::string run_shell(const std::string &line, int &status)
{
    std::string command = "sh -c '";
    // The line goes inside single quotes, so each quote in it is closed, escaped and reopened: `'`
    // becomes `'\''`. The exec in front sends errors into the same pipe as the output.
    for (char c : "exec 2>&1; " + line)
        command += c == '\'' ? std::string("'\\''") : std::string(1, c);
    command += "'";
    FILE *pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        throw std::runtime_error("popen failed");
    std::string output;
    char chunk[4096];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0)
        output.append(chunk, got);
    const int raw = ::pclose(pipe);
    // A command ended by a signal has no exit code and gives -1.
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return output;
}

std::string get(quci_context *ctx, const std::string &path)
{
    char buf[4096] = "<none>";
    quci_get(ctx, path.c_str(), buf, sizeof buf);
    return buf;
}

HeldLock::HeldLock(const std::string &file) : fd_(::open(file.c_str(), O_RDONLY | O_CLOEXEC))
{
    if (fd_ < 0 || ::flock(fd_, LOCK_EX) != 0)
        throw std::runtime_error("cannot lock " + file);
}

void HeldLock::release()
{
    // Setting fd_ to -1 makes a second call harmless.
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

// Returns 0 or 1 for work that returned true or false, -1 if the child did not exit normally, and
// -2 if it never started or the file changed while the lock was held.
int run_behind_held_lock(const TempRoot &root, const std::string &package, const std::function<bool()> &work,
                         const std::string &renamed_in)
{
    const std::string before = root.read(package);
    HeldLock lock(root.file(package));
    int ready[2];
    if (::pipe(ready) != 0)
        throw std::runtime_error("pipe failed");
    const pid_t child = ::fork();
    if (child == 0) {
        // The child shares the parent's open file, and a flock lasts until all copies are closed.
        // Without this the child would keep alive the lock it waits for.
        lock.release();
        (void)!::write(ready[1], "x", 1);
        // Returning instead would run the caller's destructors in the child and delete the
        // parent's tree.
        _exit(work() ? 0 : 1);
    }
    char byte;
    const bool started = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    ::close(ready[1]);
    ::usleep(150 * 1000);
    const bool waited = started && root.read(package) == before;
    // Puts a new file under the old name while the lock is on the old one, so the child wakes
    // holding a file that is no longer at that path.
    if (!renamed_in.empty()) {
        root.write(package + ".new", renamed_in);
        ::rename(root.file(package + ".new").c_str(), root.file(package).c_str());
    }
    lock.release();
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return waited ? WEXITSTATUS(status) : -2;
}

} // namespace quci_test
