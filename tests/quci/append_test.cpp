// append_test.cpp - quci_append: text added to a package in place, on a line
// of its own however the file ends, under the commit's lock, never making a
// package unreadable and never leaving half a section; and
// quci_package_state, which tells a broken package from a missing one.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "quci.h"
#include "quci/store.h"
#include "temp_root.h"

namespace {

using quci_test::Handle;

using quci_test::get;

// The length is passed along with the pointer, so a text holding a NUL byte reaches quci_append
// whole.
int append(quci_context *ctx, const std::string &text)
{
    return quci_append(ctx, "wireguard", text.data(), text.size());
}

// The text ends its own last line and uses a name found in none of the starting files, so reading
// group_9 proves that the append took effect.
const std::string group_text = "config groups 'group_9'\n\toption group_name 'Nine'\n\n";

struct Ending {
    const char *name;
    std::string file;
    // A backslash at the end of a line joins the next line to it. If the file stops right after
    // one, the first line end is swallowed by the join and a second is needed, hence "\n\n". If
    // the backslash already has its line end, one more is enough. An escaped pair of backslashes
    // at the end gets the same two, which costs just a blank line.
    std::string separator; // what must come before the appended text
};

// How files end, and what ends their last line before the append.
const Ending endings[] = {
    {"line_end", "config peers 'peer_1'\n\toption name 'one'\n", ""},
    {"no_final_line_end", "config peers 'peer_1'\n\toption name 'one'", "\n"},
    {"final_backslash", "config peers 'peer_1'\n\toption name one\\", "\n\n"},
    {"final_backslash_and_line_end", "config peers 'peer_1'\n\toption name one\\\n", "\n"},
    {"final_backslash_and_crlf", "config peers 'peer_1'\r\n\toption name one\\\r\n", "\n"},
    {"nul_in_the_last_line", std::string("config peers 'peer_1'\n\toption name one") + '\0' + "x\n", "\n"},
    {"comment_with_a_backslash", "config peers 'peer_1'\n\toption name one\n# see \\\n", "\n"},
    {"escaped_backslash_at_the_end", "config peers 'peer_1'\n\toption name 'one'\n\toption path a\\\\", "\n\n"},
    {"empty_file", "", ""},
};

// googletest finds this by argument lookup, so it must stay in the namespace of Ending. Without it
// a failure would print the raw bytes of the struct.
void PrintTo(const Ending &ending, std::ostream *out)
{
    *out << ending.name;
}

class AppendEnding : public testing::TestWithParam<Ending> {};

TEST_P(AppendEnding, StartsTheTextOnALineOfItsOwn)
{
    quci_test::TempRoot root;
    const Ending &ending = GetParam();
    root.write("wireguard", ending.file, 0640);
    Handle before(quci_init());
    // The value is read before the append and compared afterwards, so the table need not spell out
    // how each odd ending parses.
    const std::string name_before = get(before.get(), "wireguard.peer_1.name");
    Handle handle(quci_init());
    ASSERT_EQ(append(handle.get(), group_text), 0);
    // The old bytes must stay as they are, with only the separator between them and the new text.
    // A missing separator would glue the first config line to the last option.
    EXPECT_EQ(root.read("wireguard"), ending.file + ending.separator + group_text);
    EXPECT_EQ(root.mode("wireguard"), 0640u);
    // The last option of the file reads as it did; the group is its own.
    Handle reader(quci_init());
    // The other checks could pass on bytes alone; this one makes sure the joined file still parses
    // as a whole.
    EXPECT_EQ(quci_package_state(reader.get(), "wireguard"), QUCI_LOADED);
    EXPECT_EQ(get(reader.get(), "wireguard.peer_1.name"), name_before);
    EXPECT_EQ(get(reader.get(), "wireguard.group_9.group_name"), "Nine");
    // The appending handle sees the file as appended without another load.
    EXPECT_EQ(get(handle.get(), "wireguard.group_9.group_name"), "Nine");
}

// The row names become part of the test names, so they must be unique and made of letters, digits
// and underscores only.
INSTANTIATE_TEST_SUITE_P(Table, AppendEnding, testing::ValuesIn(endings),
                         [](const testing::TestParamInfo<Ending> &test) { return std::string(test.param.name); });

const std::string package_text = "\nconfig groups 'group_1'\n\toption group_name 'Home'\n\n"
                                 "config peers 'peer_1'\n\toption group_id '1'\n\n";

TEST(Append, RefusesWhatWouldBreakOrIsBroken)
{
    // The cases fail for different reasons: the first two because of the file as it stands, the
    // others because of the new text. In the third, peer_1 is already a section of type peers, so
    // a groups section cannot take the name.
    const struct {
        const char *name;
        std::string file; // empty: none
        std::string text;
    } cases[] = {
        {"no package file", "", group_text},
        {"an unreadable package", package_text + "config peers 'peer_2\n", group_text},
        {"a section of another type under a name in use", package_text, "config groups 'peer_1'\n"},
        {"an unterminated quote", package_text, "config groups 'group_2'\n\toption a 'b\n"},
        {"a NUL byte", package_text, std::string("config groups 'group_2'\n\toption a b") + '\0' + "\n"},
    };
    for (const auto &one : cases) {
        // Each case gets a new root, so a file left by one cannot affect the next.
        quci_test::TempRoot root;
        if (!one.file.empty())
            root.write("wireguard", one.file);
        Handle handle(quci_init());
        // The parser may report errors here; they are captured only to keep them out of the test
        // output.
        testing::internal::CaptureStderr();
        EXPECT_NE(append(handle.get(), one.text), 0) << one.name;
        testing::internal::GetCapturedStderr();
        // Refusal must leave the bytes untouched, and an append must not create a package that has
        // no file.
        EXPECT_EQ(root.read("wireguard"), one.file.empty() ? "<missing>" : one.file) << one.name;
    }
    quci_test::TempRoot root;
    ::mkdir(root.file("wireguard").c_str(), 0755);
    Handle handle(quci_init());
    testing::internal::CaptureStderr();
    EXPECT_NE(append(handle.get(), group_text), 0);
    EXPECT_NE(quci_append(nullptr, "wireguard", "x", 1), 0);
    EXPECT_NE(quci_append(handle.get(), "../wireguard", "x", 1), 0);
    EXPECT_NE(quci_append(handle.get(), "wireguard", nullptr, 1), 0);
    testing::internal::GetCapturedStderr();
    // The package is still a directory at this point, so success shows that a length of 0 is
    // answered without looking at the package.
    EXPECT_EQ(quci_append(handle.get(), "wireguard", nullptr, 0), 0); // nothing to do
}

TEST(Append, AHandleWithChangesKeepsThemAndCommitsOntoTheAppendedFile)
{
    quci_test::TempRoot root;
    root.write("wireguard", package_text);
    Handle handle(quci_init());
    // This change exists only in the handle's memory when the append writes to the file.
    ASSERT_EQ(quci_set(handle.get(), "wireguard.group_1.group_name", "House"), 0);
    ASSERT_EQ(append(handle.get(), group_text), 0);
    EXPECT_EQ(get(handle.get(), "wireguard.group_1.group_name"), "House");
    // The commit must apply the change to the file as it is now. Writing back the handle's older
    // view would lose group_9, which the reader checks below.
    ASSERT_EQ(quci_commit(handle.get(), "wireguard"), 0);
    Handle reader(quci_init());
    EXPECT_EQ(get(reader.get(), "wireguard.group_1.group_name"), "House");
    EXPECT_EQ(get(reader.get(), "wireguard.group_9.group_name"), "Nine");
}

using quci_test::HeldLock;

TEST(Append, TakesTheCommitsLockAndFollowsARename)
{
    // Another writer renames a new file in before it lets go: the append
    // must land in that file, not in the one it first waited on.
    quci_test::TempRoot root;
    root.write("wireguard", package_text);
    // This text ends with a line end, so the append needs no separator and the expected file is a
    // plain concatenation.
    const std::string renamed_in = package_text + "config peers 'peer_2'\n\toption group_id '1'\n";
    const int status = quci_test::run_behind_held_lock(root, "wireguard", [] {
        Handle handle(quci_init());
        return append(handle.get(), group_text) == 0;
    }, renamed_in);
    EXPECT_EQ(status, 0);
    // An append to the file it first opened would go to one that no longer has a name, and the
    // group would be lost even though the call reported success.
    EXPECT_EQ(root.read("wireguard"), renamed_in + group_text);
}

TEST(Append, WaitsABoundedTimeForTheLock)
{
    quci_test::TempRoot root;
    root.write("wireguard", package_text);
    quci::Store store;
    // The store is used directly so that the wait can be cut to 100 ms; the append then gives up
    // soon instead of holding up the test.
    store.write_settings().lock_wait = std::chrono::milliseconds(100);
    {
        // The lock is held to the end of this block, so the append after it finds the file free.
        // The same store then succeeds, which shows that a timed-out wait leaves it usable.
        HeldLock lock(root.file("wireguard"));
        EXPECT_EQ(store.append("wireguard", group_text), quci::Status::failed);
        EXPECT_EQ(root.read("wireguard"), package_text);
    }
    EXPECT_EQ(store.append("wireguard", group_text), quci::Status::ok);
}

TEST(Append, AShortWriteIsCutBackOff)
{
    // A file size limit makes the write stop part way, as a full disk does.
    quci_test::TempRoot root;
    root.write("wireguard", package_text);
    std::string long_text;
    // These 190 sections take at least 49 bytes each, over 9000 in all, so the write is sure to
    // run into a limit that leaves room for 100.
    for (int number = 10; number < 200; ++number)
        long_text += "config groups 'group_" + std::to_string(number) + "'\n\toption group_name 'G'\n\n";
    // The limit holds for a whole process, so it is set in a child and the parent stays free of
    // it.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // The first 100 bytes fit and the rest does not, so the write begins and stops inside a
        // section. SIGXFSZ is ignored above because its default action would kill the child before
        // the append could undo the partial write.
        const rlimit limit{package_text.size() + 100, package_text.size() + 100};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        quci_context *ctx = quci_init();
        // _exit ends the child here, so it does not go on with the test or destroy the parent's
        // temporary root.
        _exit(append(ctx, long_text) == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Status 1 means that the append returned an error. A child killed by a signal fails the check
    // as well.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
    EXPECT_EQ(root.read("wireguard"), package_text);
}

TEST(PackageState, TellsABrokenPackageFromAMissingOne)
{
    // An empty string already means no file, so "<empty>" stands for a file with no bytes.
    // "<huge>" begins with a valid package, so only its size can be the reason for refusing it.
    const struct {
        const char *name;
        std::string file; // "" none; "<dir>" a directory; "<fifo>" a FIFO
        int state;
    } cases[] = {
        {"no file", "", QUCI_MISSING},
        {"an empty file", "<empty>", QUCI_LOADED},
        {"a package", package_text, QUCI_LOADED},
        {"an option without a value", package_text + "\toption note\n", QUCI_LOADED},
        {"a parse error", package_text + "\toption a b c\n", QUCI_UNREADABLE},
        {"a directory", "<dir>", QUCI_UNREADABLE},
        {"a FIFO", "<fifo>", QUCI_UNREADABLE},
        // Refused from its size alone: no room is made for 2 GiB.
        {"a file of 2 GiB", "<huge>", QUCI_UNREADABLE},
    };
    for (const auto &one : cases) {
        quci_test::TempRoot root;
        if (one.file == "<dir>")
            ::mkdir(root.file("wireguard").c_str(), 0755);
        else if (one.file == "<fifo>")
            ::mkfifo(root.file("wireguard").c_str(), 0600);
        else if (one.file == "<huge>") {
            root.write("wireguard", package_text);
            // Stretching the file to 2147483648 bytes, one more than a 32-bit int can hold, leaves
            // a hole that takes almost no disk space on common file systems.
            ASSERT_EQ(::truncate(root.file("wireguard").c_str(), off_t{1} << 31), 0);
        }
        else if (one.file == "<empty>")
            root.write("wireguard", "");
        else if (!one.file.empty())
            root.write("wireguard", one.file);
        Handle handle(quci_init());
        testing::internal::CaptureStderr();
        // An ordinary open of a FIFO for reading waits until a writer comes, so for that row the
        // call must also return without blocking.
        EXPECT_EQ(quci_package_state(handle.get(), "wireguard"), one.state) << one.name;
        testing::internal::GetCapturedStderr();
    }
    quci_test::TempRoot root;
    Handle handle(quci_init());
    // Bad arguments count as unreadable and not as missing, so a caller that creates missing
    // packages is not led to do so.
    EXPECT_EQ(quci_package_state(nullptr, "wireguard"), QUCI_UNREADABLE);
    EXPECT_EQ(quci_package_state(handle.get(), nullptr), QUCI_UNREADABLE);
    EXPECT_EQ(quci_package_state(handle.get(), "../etc/passwd"), QUCI_UNREADABLE);
    // A package the handle makes exists once committed.
    EXPECT_EQ(quci_package_state(handle.get(), "network"), QUCI_MISSING);
    ASSERT_EQ(quci_set(handle.get(), "network.wgclient", "interface"), 0);
    // The new section lives in memory only, and the state follows the file, so it changes with the
    // commit and not with the set.
    EXPECT_EQ(quci_package_state(handle.get(), "network"), QUCI_MISSING);
    ASSERT_EQ(quci_commit(handle.get(), "network"), 0);
    EXPECT_EQ(quci_package_state(handle.get(), "network"), QUCI_LOADED);
}

} // namespace
