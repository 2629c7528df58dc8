// commit_test.cpp - commits keep what others wrote meanwhile, keep modes
// and links, never touch a file they cannot read, write nothing when
// nothing changes, and leave the old file or the new one when killed.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <variant>

#include "quci.h"
#include "quci/export.h"
#include "quci/names.h"
#include "quci/parser.h"
#include "quci/store.h"
#include "temp_root.h"

namespace {

using quci_test::Handle;

using quci_test::get;

std::string get(quci::Store &store, const std::string &path)
{
    std::string value = "<none>";
    store.get(*quci::parse_path(path), value);
    return value;
}

quci::Path path(const std::string &text)
{
    return *quci::parse_path(text);
}

// Another writer's handle makes its changes and commits them.
template <typename Changes>
void another_writer_commits(const std::string &package, Changes changes)
{
    // A new Store has no view yet, so it works from the file as it is now and shares nothing with
    // the stores the test already holds. A failed ASSERT here leaves only this helper, not the
    // test that called it.
    quci::Store other;
    changes(other);
    ASSERT_EQ(other.commit(package), quci::Status::ok) << other.problem();
}

// Group ids run in a cycle: with 3 groups, peers 1, 2, 3, 4 get 1, 2, 0, 1. Of 4000 peers, 1334
// fall in group 1.
std::string peers_text(int count, int groups)
{
    std::string text;
    for (int number = 1; number <= count; ++number)
        text += "config peers 'peer_" + std::to_string(number) + "'\n\toption group_id '" +
                std::to_string(number % groups) + "'\n\toption name 'peer " + std::to_string(number) +
                "'\n\toption public_key 'bWFueSBieXRlcyBvZiBrZXkgbWF0ZXJpYWwgaGVyZQ=='\n\n";
    return text;
}

// Laid out just as a commit writes a package, with a blank line first and one after each section,
// so that tests can compare whole files byte for byte. Peers 1 and 3 are in group 1, peer 2 in
// group 2.
const char *module_text = "\n"
                          "config settings 'global'\n"
                          "\toption global_proxy '0'\n"
                          "\n"
                          "config groups 'group_1'\n"
                          "\toption group_name 'provider'\n"
                          "\toption private_key 'secret'\n"
                          "\n"
                          "config peers 'peer_1'\n"
                          "\toption group_id '1'\n"
                          "\n"
                          "config peers 'peer_2'\n"
                          "\toption group_id '2'\n"
                          "\n"
                          "config peers 'peer_3'\n"
                          "\toption group_id '1'\n"
                          "\n";

TEST(Commit, NestedHandleRemovalsAndOuterChangesBothStand)
{
    quci_test::TempRoot root;
    root.write("wireguard", module_text);
    Handle outer(quci_init());
    // This read makes the outer handle load its view before the inner one commits; without it
    // there would be no older view to test.
    ASSERT_EQ(get(outer.get(), "wireguard.group_1.group_name"), "provider");
    ASSERT_EQ(quci_set(outer.get(), "wireguard.global.global_proxy", "1"), 0);
    {
        // A nested function's own handle removes group 1's peers and commits.
        Handle inner(quci_init());
        const int count = quci_section_count(inner.get(), "wireguard.@peers");
        // Goes from the last index down, because a deletion shifts the peers after it. Index 2
        // (peer_3) goes first, and 1 and 0 still mean peer_2 and peer_1.
        for (int index = count - 1; index >= 0; --index) {
            // Cleared on each round, so a read that fails cannot leave the group of the peer
            // before it.
            char group[8] = "";
            quci_get_idx(inner.get(), "wireguard.@peers", index, "group_id", group, sizeof group);
            if (std::string(group) == "1")
                quci_delete(inner.get(), ("wireguard.@peers[" + std::to_string(index) + "]").c_str());
        }
        ASSERT_EQ(quci_commit(inner.get(), "wireguard"), 0);
    }
    // Made after the inner commit but on the older view, so this commit has to replay changes from
    // both before and after the other handle's write.
    ASSERT_EQ(quci_delete(outer.get(), "wireguard.group_1.private_key"), 0);
    // The outer handle still sees its own old view; an option it sets on a
    // peer the inner handle removed must not bring that peer back.
    ASSERT_EQ(quci_set(outer.get(), "wireguard.peer_3.name", "stale"), 0);
    ASSERT_EQ(quci_commit(outer.get(), "wireguard"), 0);
    EXPECT_EQ(root.read("wireguard"), "\n"
                                      "config settings 'global'\n"
                                      "\toption global_proxy '1'\n"
                                      "\n"
                                      "config groups 'group_1'\n"
                                      "\toption group_name 'provider'\n"
                                      "\n"
                                      "config peers 'peer_2'\n"
                                      "\toption group_id '2'\n"
                                      "\n");
    // After its commit the handle sees the file.
    EXPECT_EQ(get(outer.get(), "wireguard.peer_1"), "<none>");
    // Only peer_2 is left: the commit replaced the outer handle's view, which still had three
    // peers.
    EXPECT_EQ(quci_section_count(outer.get(), "wireguard.@peers"), 1);
}

// Unlike a commit, cat takes no lock and makes no new file: it adds to the same inode, so the
// commit can only learn of the new sections by reading the content again.
TEST(Commit, AppendByCatBetweenLoadAndCommitSurvives)
{
    quci_test::TempRoot root;
    root.write("wireguard", module_text);
    Handle handle(quci_init());
    ASSERT_EQ(quci_set(handle.get(), "wireguard.peer_2.name", "edited"), 0);
    const std::string batch = root.root() + "/batch";
    {
        FILE *out = std::fopen(batch.c_str(), "w");
        // After C++ escaping the file holds 'it'\''s new', which must read back as it's new. The
        // next section has its name without quotes, so both spellings are covered.
        std::fputs("config peers 'peer_2001'\n\toption group_id '2'\n\toption name 'it'\\''s new'\n\n", out);
        std::fputs("config peers peer_2002\n\toption group_id '2'\n\n", out);
        std::fclose(out);
    }
    int status = -1;
    quci_test::run_shell("cat '" + batch + "' >>'" + root.file("wireguard") + "'", status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(quci_commit(handle.get(), "wireguard"), 0);
    Handle reader(quci_init());
    EXPECT_EQ(get(reader.get(), "wireguard.peer_2.name"), "edited");
    EXPECT_EQ(get(reader.get(), "wireguard.peer_2001.name"), "it's new");
    EXPECT_EQ(get(reader.get(), "wireguard.peer_2002.group_id"), "2");
    EXPECT_EQ(quci_section_count(reader.get(), "wireguard.@peers"), 5);
    // Three peers from the start and two appended make five, and index 4 is the last of them, in
    // file order.
    EXPECT_STREQ(quci_section_name(reader.get(), "wireguard.@peers", 4), "peer_2002");
}

TEST(Commit, FileBrokenSinceLoadIsLeftAndRefused)
{
    quci_test::TempRoot root;
    root.write("wireguard", module_text);
    quci::Store store;
    // The set loads the file while it can still be read, so the parse error has to come from the
    // commit's own reading.
    ASSERT_EQ(store.set(path("wireguard.peer_1.name"), "mine"), quci::Status::ok);
    // The quote before peer_9 is never closed, which makes the whole package unreadable, though
    // the sections before it are well formed.
    const std::string broken = std::string(module_text) + "config peers 'peer_9\n";
    root.write("wireguard", broken);
    EXPECT_EQ(store.commit("wireguard"), quci::Status::broken);
    EXPECT_NE(store.problem().find("unterminated '"), std::string::npos) << store.problem();
    EXPECT_EQ(root.read("wireguard"), broken);
    // The change is kept: once the file is mended the commit goes through.
    root.write("wireguard", module_text);
    EXPECT_EQ(store.commit("wireguard"), quci::Status::ok);
    quci::Store reader;
    EXPECT_EQ(get(reader, "wireguard.peer_1.name"), "mine");
}

TEST(Commit, KeepsTheFileModeAndMakesNewFiles0600)
{
    quci_test::TempRoot root;
    // With a umask of 0 nothing is masked off new files, so the modes checked below come from the
    // commit itself. The old umask is put back at the end, as it belongs to the whole process.
    const mode_t saved_umask = ::umask(0);
    // Mode 0400 gives the owner no right to write. Writing in place would fail for an ordinary
    // user, while a rename over the file needs rights on the folder only.
    for (mode_t mode : {0600, 0644, 0640, 0400}) {
        root.write("network", "config interface 'lan'\n", mode);
        quci::Store store;
        ASSERT_EQ(store.set(path("network.lan.proto"), "static"), quci::Status::ok);
        ASSERT_EQ(store.commit("network"), quci::Status::ok);
        EXPECT_EQ(root.mode("network"), mode);
        EXPECT_EQ(get(store, "network.lan.proto"), "static");
    }
    quci::Store store;
    // This package has no file yet, so there is no mode to keep and the default of 0600 applies.
    ASSERT_EQ(store.set(path("firewall.wgclient"), "zone"), quci::Status::ok);
    ASSERT_EQ(store.commit("firewall"), quci::Status::ok);
    EXPECT_EQ(root.mode("firewall"), 0600u);
    ::umask(saved_umask);
}

TEST(Commit, WritesThroughASymlinkAndKeepsTheLink)
{
    quci_test::TempRoot root;
    ::mkdir((root.root() + "/data").c_str(), 0755);
    const std::string target = root.root() + "/data/wireguard";
    {
        FILE *out = std::fopen(target.c_str(), "w");
        std::fputs(module_text, out);
        std::fclose(out);
        ::chmod(target.c_str(), 0640);
    }
    // The link is relative to the folder it lies in: from etc/config, two steps up is the root,
    // and data/wireguard lies below that.
    ASSERT_EQ(::symlink("../../data/wireguard", root.file("wireguard").c_str()), 0);
    quci::Store store;
    ASSERT_EQ(store.set(path("wireguard.global.global_proxy"), "1"), quci::Status::ok);
    ASSERT_EQ(store.commit("wireguard"), quci::Status::ok);
    struct stat info {};
    // lstat looks at the link itself and stat at what it points to. A rename over the link would
    // have put a plain file in its place and left the target with the old text.
    ASSERT_EQ(::lstat(root.file("wireguard").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    quci::Store reader;
    EXPECT_EQ(get(reader, "wireguard.global.global_proxy"), "1");
    EXPECT_EQ(root.listing(), "wireguard\n");
}

TEST(Commit, WritesNothingWhenNothingChanges)
{
    quci_test::TempRoot root;
    // Unquoted words and no blank lines: a commit that wrote the package out would change this
    // text, so equal bytes show that no rewrite took place.
    const std::string commented = "# kept as it is\nconfig settings global\n\toption global_proxy 0 # off\n";
    root.write("wireguard", commented);
    // A replaced file gets a new inode, so comparing inodes catches even a rewrite with the same
    // bytes.
    const ino_t inode = root.inode("wireguard");
    quci::Store store;
    EXPECT_EQ(store.commit("wireguard"), quci::Status::ok); // never loaded
    // Three changes without effect: the value already stored, the type the section already has,
    // and the removal of an option that is not there. Each answers ok.
    ASSERT_EQ(store.set(path("wireguard.global.global_proxy"), "0"), quci::Status::ok);
    ASSERT_EQ(store.set(path("wireguard.global"), "settings"), quci::Status::ok);
    ASSERT_EQ(store.remove(path("wireguard.global.nothing")), quci::Status::ok);
    ASSERT_EQ(store.commit("wireguard"), quci::Status::ok);
    // Adding a section and removing it again must cancel out, so the commit compares results and
    // does not merely note that calls were made.
    ASSERT_EQ(store.add_section(path("wireguard.extra"), "settings"), quci::Status::ok);
    ASSERT_EQ(store.remove(path("wireguard.extra")), quci::Status::ok);
    ASSERT_EQ(store.commit("wireguard"), quci::Status::ok);
    EXPECT_EQ(root.read("wireguard"), commented);
    EXPECT_EQ(root.inode("wireguard"), inode);
    EXPECT_EQ(root.listing(), "wireguard\n");
}

// A section that is gone makes a change to it moot, and the commit still succeeds. That differs
// from a name now held by a section of another type, which is a conflict.
TEST(Commit, ReplaysByNameAndSkipsWhatAnotherWriterRemoved)
{
    quci_test::TempRoot root;
    root.write("wireguard", module_text);
    quci::Store mine;
    // The first change loads the view, so the three changes here are made on the file as it was
    // before the other writer's commit.
    ASSERT_EQ(mine.set(path("wireguard.peer_1.name"), "gone anyway"), quci::Status::ok);
    ASSERT_EQ(mine.remove(path("wireguard.peer_2")), quci::Status::ok);
    // peer_3 has no dns yet, so adding an item has to start the list.
    ASSERT_EQ(mine.add_list_item(path("wireguard.peer_3.dns"), "1.1.1.1"), quci::Status::ok);
    another_writer_commits("wireguard", [](quci::Store &other) {
        other.remove(path("wireguard.peer_1"));
        other.set(path("wireguard.peer_2.name"), "edited meanwhile");
        other.set(path("wireguard.global.global_proxy"), "1");
    });
    ASSERT_EQ(mine.commit("wireguard"), quci::Status::ok) << mine.problem();
    // peer_1 stays gone (the removal stands); peer_2 is deleted as asked.
    EXPECT_EQ(root.read("wireguard"), "\n"
                                      "config settings 'global'\n"
                                      "\toption global_proxy '1'\n"
                                      "\n"
                                      "config groups 'group_1'\n"
                                      "\toption group_name 'provider'\n"
                                      "\toption private_key 'secret'\n"
                                      "\n"
                                      "config peers 'peer_3'\n"
                                      "\toption group_id '1'\n"
                                      "\tlist dns '1.1.1.1'\n"
                                      "\n");
}

TEST(Commit, AChangeThatCannotApplyFailsTheCommitAndWritesNothing)
{
    // Another writer took a section's name for a section of another type;
    // replaying onto it would change someone else's section, dropping the
    // change would answer success for nothing done.
    struct Case {
        // Printed when a check fails, to tell which case it was.
        const char *name;
        // Run first, on the view of the untouched module_text; its changes stay uncommitted until
        // the other writer is done.
        std::function<void(quci::Store &)> mine;
        // Run in a second Store and committed, so it is in the file when mine is replayed.
        std::function<void(quci::Store &)> theirs;
    };
    const Case cases[] = {
        {"set on a section now of another type",
         [](quci::Store &store) { store.set(path("wireguard.peer_3.group_id"), "3"); },
         [](quci::Store &store) {
             // Removing the section and adding one under the same name is how it changes type:
             // peer_3 was peers and is now groups.
             store.remove(path("wireguard.peer_3"));
             store.add_section(path("wireguard.peer_3"), "groups");
         }},
        {"a new section whose name another type took",
         [](quci::Store &store) {
             store.add_section(path("wireguard.peer_9"), "peers");
             store.set(path("wireguard.peer_9.group_id"), "1");
         },
         [](quci::Store &store) { store.add_section(path("wireguard.peer_9"), "groups"); }},
        {"a deletion of a section now of another type",
         [](quci::Store &store) { store.remove(path("wireguard.peer_2")); },
         [](quci::Store &store) {
             store.remove(path("wireguard.peer_2"));
             store.add_section(path("wireguard.peer_2"), "route_rules");
         }},
        {"a rename onto a name another section took",
         [](quci::Store &store) { store.rename(path("wireguard.peer_1"), "peer_7"); },
         [](quci::Store &store) { store.add_section(path("wireguard.peer_7"), "peers"); }},
        {"an option rename onto a name another writer set",
         [](quci::Store &store) { store.rename(path("wireguard.group_1.private_key"), "key"); },
         [](quci::Store &store) { store.set(path("wireguard.group_1.key"), "theirs"); }},
    };
    // Each case starts from a root and a file of its own, so what one case commits cannot decide
    // the next.
    for (const Case &one : cases) {
        quci_test::TempRoot root;
        root.write("wireguard", module_text);
        quci::Store mine;
        one.mine(mine);
        another_writer_commits("wireguard", one.theirs);
        // Taken after the other writer's commit, since that text, not module_text, is what a
        // refused commit must leave.
        const std::string theirs = root.read("wireguard");
        EXPECT_EQ(mine.commit("wireguard"), quci::Status::conflict) << one.name;
        EXPECT_NE(mine.problem().find("nothing written"), std::string::npos) << mine.problem();
        EXPECT_EQ(root.read("wireguard"), theirs) << one.name;
        // The changes are kept: the commit keeps refusing, it never drops them.
        EXPECT_EQ(mine.commit("wireguard"), quci::Status::conflict) << one.name;
    }
}

TEST(Commit, AConflictFailsTheCApiCommit)
{
    quci_test::TempRoot root;
    root.write("wireguard", module_text);
    Handle mine(quci_init());
    ASSERT_EQ(quci_set(mine.get(), "wireguard.peer_3.group_id", "3"), 0);
    another_writer_commits("wireguard", [](quci::Store &other) {
        other.remove(path("wireguard.peer_3"));
        other.add_section(path("wireguard.peer_3"), "groups");
    });
    // Capture has to begin before the commit to catch its message, and GetCapturedStderr ends it.
    // The C call returns just a non-zero number, so the text on stderr is what names the section
    // in the way.
    testing::internal::CaptureStderr();
    EXPECT_NE(quci_commit(mine.get(), "wireguard"), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("peer_3"), std::string::npos);
}

TEST(Commit, AnonymousSectionsAreFoundAfterAnotherWriterShiftedThem)
{
    // Anonymous names come from positions; another writer's removal shifts
    // them, and the change must still land on the section it was made on.
    quci_test::TempRoot root;
    root.write("firewall", "config zone\n\toption name 'lan'\n"
                           "config zone\n\toption name 'wan'\n"
                           "config zone\n\toption name 'guest'\n"
                           "config rule\n\toption name 'ssh'\n");
    quci::Store mine;
    // In this view lan, wan and guest are zones 0, 1 and 2. The changes put an input on guest,
    // drop wan and put a target on the ssh rule.
    ASSERT_EQ(mine.set(path("firewall.@zone[2].input"), "REJECT"), quci::Status::ok);
    ASSERT_EQ(mine.remove(path("firewall.@zone[1]")), quci::Status::ok);
    ASSERT_EQ(mine.set(path("firewall.@rule[0].target"), "ACCEPT"), quci::Status::ok);
    // With lan gone the file has wan as zone 0 and guest as zone 1. Replayed by index, the removal
    // of zone 1 would take guest and the set on zone 2 would find nothing.
    another_writer_commits("firewall", [](quci::Store &other) { other.remove(path("firewall.@zone[0]")); });
    ASSERT_EQ(mine.commit("firewall"), quci::Status::ok);
    EXPECT_EQ(root.read("firewall"), "\n"
                                     "config zone\n"
                                     "\toption name 'guest'\n"
                                     "\toption input 'REJECT'\n"
                                     "\n"
                                     "config rule\n"
                                     "\toption name 'ssh'\n"
                                     "\toption target 'ACCEPT'\n"
                                     "\n");
}

// An anonymous name given out before a commit is not lasting: once sections ahead of it are gone,
// the commit names the section anew by its place.
TEST(Commit, AddedAnonymousSectionsGetTheNamesALoadGives)
{
    quci_test::TempRoot root;
    root.write("firewall", "config zone\n\toption name 'lan'\nconfig zone\n\toption name 'wan'\n");
    quci::Store store;
    std::string made;
    // Two zones come before it, so the new section is third when its name is made.
    ASSERT_EQ(store.add_anonymous("firewall", "forwarding", made), quci::Status::ok);
    ASSERT_EQ(store.set(path("firewall." + made + ".src"), "lan"), quci::Status::ok);
    // This moves the forwarding section up to second place, which is the 2 in the name expected
    // below.
    ASSERT_EQ(store.remove(path("firewall.@zone[0]")), quci::Status::ok);
    ASSERT_EQ(store.commit("firewall"), quci::Status::ok);
    quci::Store reader;
    const quci::Section *section = nullptr;
    ASSERT_EQ(reader.find_section(path("firewall.@forwarding[-1]"), section), quci::Status::ok);
    EXPECT_EQ(section->name(), quci::anonymous_name(2, "forwarding"));
    // The committing store must use the new name too; if it kept the old one, it would disagree
    // with a handle that has just loaded the file.
    EXPECT_EQ(get(store, "firewall." + std::string(section->name()) + ".src"), "lan");
    EXPECT_EQ(get(reader, "firewall.@forwarding[0].src"), "lan");
}

TEST(Commit, FailureBeforeRenameLeavesTheFileAndKeepsTheChanges)
{
    quci_test::TempRoot root;
    root.write("wireguard", module_text, 0644);
    const ino_t inode = root.inode("wireguard");
    quci::Store store;
    // The hook answers true to make the write fail at a step. Stopping just before the rename is
    // the latest point at which the old file is still in place.
    store.write_settings().fault = [](quci::ReplaceStep step) { return step == quci::ReplaceStep::before_rename; };
    ASSERT_EQ(store.set(path("wireguard.global.global_proxy"), "1"), quci::Status::ok);
    EXPECT_EQ(store.commit("wireguard"), quci::Status::failed);
    EXPECT_EQ(root.read("wireguard"), module_text);
    EXPECT_EQ(root.inode("wireguard"), inode);
    EXPECT_EQ(root.listing(), "wireguard\n"); // no temp file left
    // The store's view still has the new value although the file does not, so nothing has to be
    // set again before the next try.
    EXPECT_EQ(get(store, "wireguard.global.global_proxy"), "1");
    // An empty hook lets the write run through, and the second commit sends the change kept from
    // the first.
    store.write_settings().fault = {};
    ASSERT_EQ(store.commit("wireguard"), quci::Status::ok);
    quci::Store reader;
    EXPECT_EQ(get(reader, "wireguard.global.global_proxy"), "1");
    EXPECT_EQ(root.mode("wireguard"), 0644u);
}

TEST(Commit, FailsCleanlyWhenTheDirectoryIsMissing)
{
    quci_test::TempRoot root;
    ::rmdir((root.root() + "/etc/config").c_str());
    quci::Store store;
    // Setting works on a package with no file and no folder, because it touches the view only; the
    // missing folder is first noticed when the commit has to write.
    ASSERT_EQ(store.set(path("network.lan"), "interface"), quci::Status::ok);
    EXPECT_EQ(store.commit("network"), quci::Status::failed);
    EXPECT_FALSE(store.problem().empty());
}

// Removing the first section and adding one at the end leaves named, rule and the new zone, so the
// places of the sections, and the names made from them, change.
TEST(Commit, ViewAfterCommitIsTheFile)
{
    quci_test::TempRoot root;
    root.write("firewall", "config zone\n\toption name 'lan'\nconfig zone 'named'\nconfig rule\n");
    quci::Store store;
    std::string made;
    ASSERT_EQ(store.remove(path("firewall.@zone[0]")), quci::Status::ok);
    ASSERT_EQ(store.add_anonymous("firewall", "zone", made), quci::Status::ok);
    ASSERT_EQ(store.commit("firewall"), quci::Status::ok);
    quci::Status status;
    // Asked for after the commit, so that it shows the view the commit left behind.
    const quci::Package *view = store.package("firewall", status);
    ASSERT_NE(view, nullptr);
    auto loaded = quci::parse_package(root.read("firewall"), "firewall");
    // Refers into loaded, which has to stay alive as long as fresh is used. std::get throws if the
    // result holds something other than a package, so a file that does not parse fails the test.
    const auto &fresh = std::get<quci::Package>(loaded);
    EXPECT_EQ(quci::export_package(*view, false), root.read("firewall"));
    // The exported text leaves out the names of anonymous sections, so equal text is not enough
    // and the names are compared one by one.
    for (long index = 0; index < static_cast<long>(fresh.count()); ++index)
        EXPECT_EQ(view->at("", index)->name(), fresh.at("", index)->name());
}

using quci_test::HeldLock;

TEST(Commit, WaitsForTheLockOnThePackageFileThenGoesOn)
{
    // Another writer holds the lock, and may rename its new file over the
    // package before it lets go: the lock waited for is then on the old
    // file, so the commit must lock the new one and replay onto it.
    for (const bool renames : {false, true}) {
        quci_test::TempRoot root;
        root.write("wireguard", module_text);
        // In the renaming case the new file has a peer_4 that the old one lacks, so its presence
        // afterwards proves that the commit went on from the new file. The empty string stands for
        // no rename.
        const std::string renamed_in =
            renames ? std::string(module_text) + "config peers 'peer_4'\n\toption group_id '2'\n" : "";
        const int status = quci_test::run_behind_held_lock(root, "wireguard", [] {
            quci::Store store;
            store.set(path("wireguard.global.global_proxy"), "1");
            return store.commit("wireguard") == quci::Status::ok;
        }, renamed_in);
        EXPECT_EQ(status, 0) << renames;
        quci::Store reader;
        EXPECT_EQ(get(reader, "wireguard.global.global_proxy"), "1");
        EXPECT_EQ(get(reader, "wireguard.peer_4.group_id"), renames ? "2" : "<none>");
    }
}

TEST(Commit, WaitsForALockABoundedTimeThenFails)
{
    quci_test::TempRoot root;
    root.write("wireguard", module_text);
    quci::Store store;
    // Kept short so that the test does not sit through the default wait.
    store.write_settings().lock_wait = std::chrono::milliseconds(150);
    ASSERT_EQ(store.set(path("wireguard.global.global_proxy"), "1"), quci::Status::ok);
    {
        // The lock lasts until the end of this block, so the commit after it finds the file free.
        HeldLock lock(root.file("wireguard"));
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(store.commit("wireguard"), quci::Status::failed);
        // Only the lower bound is checked: giving up early would be wrong, but how much later it
        // returns depends on the load of the machine. The steady clock is not moved by changes to
        // the system time.
        EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(150));
        EXPECT_NE(store.problem().find("lock"), std::string::npos) << store.problem();
        EXPECT_EQ(root.read("wireguard"), module_text);
    }
    EXPECT_EQ(store.commit("wireguard"), quci::Status::ok);
    EXPECT_EQ(get(store, "wireguard.global.global_proxy"), "1");
}

TEST(Commit, ANewPackageIsLockedThroughItsFolder)
{
    // No file, no flock on it: two commits making the same new package
    // still take turns, and the second replays onto the first one's file.
    quci_test::TempRoot root;
    quci::Store first;
    quci::Store second;
    // Both stores make their change before either commits, so neither view has the other's
    // section. The second commit must find the file that the first has made and add lan after
    // wgclient.
    ASSERT_EQ(first.set(path("network.wgclient"), "interface"), quci::Status::ok);
    ASSERT_EQ(second.set(path("network.lan"), "interface"), quci::Status::ok);
    ASSERT_EQ(first.commit("network"), quci::Status::ok);
    ASSERT_EQ(second.commit("network"), quci::Status::ok);
    EXPECT_EQ(root.read("network"), "\nconfig interface 'wgclient'\n\nconfig interface 'lan'\n\n");
    EXPECT_EQ(root.mode("network"), 0600u);
    {
        const int folder = ::open((root.root() + "/etc/config").c_str(), O_RDONLY | O_DIRECTORY);
        // flock locks belong to the open file description, so this one blocks the commit's own
        // descriptor even within the same process.
        ASSERT_EQ(::flock(folder, LOCK_EX), 0);
        quci::Store waiting;
        waiting.write_settings().lock_wait = std::chrono::milliseconds(100);
        ASSERT_EQ(waiting.set(path("firewall.wgclient"), "zone"), quci::Status::ok);
        EXPECT_EQ(waiting.commit("firewall"), quci::Status::failed);
        // A commit that timed out must not leave an empty or half-made package behind.
        EXPECT_FALSE(root.exists("firewall"));
        ::close(folder);
    }
}

TEST(Commit, AFileRenamedInJustBeforeOurRenameIsNotWrittenOver)
{
    // uci lets go of its lock before its own rename, and a script may
    // rename without any lock: a file put in place after our re-read must
    // get our changes replayed onto it, not be replaced by our older view.
    quci_test::TempRoot root;
    root.write("wireguard", module_text);
    quci::Store store;
    int calls = 0;
    // Called in the course of each try, before the rename. The first call slips in another file
    // with a peer_4, and false lets the write go on as if nothing had happened.
    store.write_settings().fault = [&](quci::ReplaceStep) {
        if (calls++ == 0) {
            root.write("wireguard.late", std::string(module_text) + "config peers 'peer_4'\n");
            ::rename(root.file("wireguard.late").c_str(), root.file("wireguard").c_str());
        }
        return false;
    };
    ASSERT_EQ(store.set(path("wireguard.global.global_proxy"), "1"), quci::Status::ok);
    ASSERT_EQ(store.commit("wireguard"), quci::Status::ok) << store.problem();
    // One call for the try that was overtaken and one for the try that went through. A count of 1
    // would mean that the file slipped in was not noticed.
    EXPECT_EQ(calls, 2);
    quci::Store reader;
    EXPECT_EQ(get(reader, "wireguard.global.global_proxy"), "1");
    EXPECT_EQ(get(reader, "wireguard.peer_4"), "peers");
    EXPECT_EQ(root.listing(), "wireguard\n");
}

// A writer that takes the steps `uci commit` takes: flock on the package
// file, read it through that descriptor, write a temp file beside it with
// its own change added, rename it over the package, let go. It says when
// it holds the lock, and starts each round when told.
void stand_in_writer(const std::string &file, int rounds, int locked, int go)
{
    // Seeded with the process id, so the pauses differ from run to run.
    std::mt19937 random(static_cast<unsigned>(::getpid()));
    for (int round = 0; round < rounds; ++round) {
        char byte;
        // Blocks until the parent sends a byte. The exit codes from 2 to 5 tell the parent which
        // step failed.
        if (::read(go, &byte, 1) != 1)
            _exit(2);
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0)
            _exit(3);
        (void)!::write(locked, "L", 1);
        std::string content;
        char chunk[65536];
        ssize_t got;
        // Reads through the locked descriptor and not by path, so the content is that of the very
        // file the lock is on.
        while ((got = ::read(fd, chunk, sizeof chunk)) > 0)
            content.append(chunk, static_cast<std::size_t>(got));
        ::usleep(static_cast<useconds_t>(random() % 2000));
        content += "\nconfig theirs 'theirs_" + std::to_string(round) + "'\n";
        // The temp file lies beside the package, because a rename is atomic only within one file
        // system. mkstemp writes the final name over the X's in this string.
        std::string temp = file + ".stand-in-XXXXXX";
        const int out = ::mkstemp(temp.data());
        if (out < 0 || ::write(out, content.data(), content.size()) != static_cast<ssize_t>(content.size()) ||
            ::fsync(out) != 0)
            _exit(4);
        ::close(out);
        ::usleep(static_cast<useconds_t>(random() % 2000));
        // The rename comes before the close that drops the lock, so a commit waiting on the old
        // file wakes to find another file under the name.
        if (::rename(temp.c_str(), file.c_str()) != 0)
            _exit(5);
        ::close(fd);
    }
    // _exit skips destructors and exit handlers, so the forked child does not run the cleanup that
    // belongs to the parent's test.
    _exit(0);
}

TEST(Commit, AStandInForUciRacingOurCommitsLosesNothing)
{
    // Each round one of our commits begins at a random moment after the
    // stand-in has taken its lock: while it reads, before or after its
    // rename. Ours must wait, find the renamed file and go on top of it;
    // neither side may lose a change. (A uci that opened the file before
    // our rename can still write over us: that window is the tool's, and
    // the rounds here do not open it.)
    quci_test::TempRoot root;
    root.write("wireguard", module_text);
    const int rounds = 40;
    // Two pipes, one for each direction: locked carries the child's word that it holds the lock,
    // go carries the parent's leave to start a round.
    int locked[2];
    int go[2];
    ASSERT_EQ(::pipe(locked), 0);
    ASSERT_EQ(::pipe(go), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        stand_in_writer(root.file("wireguard"), rounds, locked[1], go[0]);
    std::mt19937 random(99);
    for (int round = 0; round < rounds; ++round) {
        ASSERT_EQ(::write(go[1], "G", 1), 1);
        char byte;
        ASSERT_EQ(::read(locked[0], &byte, 1), 1);
        ::usleep(static_cast<useconds_t>(random() % 5000));
        quci::Store ours;
        // The option name is new in each round, so a lost commit shows as a missing name and is
        // not hidden by a later one.
        ASSERT_EQ(ours.set(path("wireguard.global.ours_" + std::to_string(round)), "1"), quci::Status::ok);
        ASSERT_EQ(ours.commit("wireguard"), quci::Status::ok) << ours.problem();
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << WEXITSTATUS(status);
    quci::Store reader;
    // Checked at the end and not round by round, so a change that was written and then lost in a
    // later round is caught as well.
    for (int round = 0; round < rounds; ++round) {
        EXPECT_EQ(get(reader, "wireguard.global.ours_" + std::to_string(round)), "1") << round;
        EXPECT_EQ(get(reader, "wireguard.theirs_" + std::to_string(round)), "theirs") << round;
    }
    for (int fd : {locked[0], locked[1], go[0], go[1]})
        ::close(fd);
}

// The child's work in the kill test: a big change to a big package.
void big_change_and_commit()
{
    // Has to give the same text each time it starts from the same file, because the kill test
    // compares its results byte for byte. Statuses are ignored, since the file is what gets
    // judged.
    quci::Store store;
    std::size_t count = 0;
    store.count(path("wireguard.@peers"), count);
    // Downwards, so that removing a peer leaves the indexes still to come as they were. Of the
    // 4000 peers the 1334 in group 1 go, and the other 2666 get an mtu.
    for (long index = static_cast<long>(count) - 1; index >= 0; --index) {
        std::string group;
        const quci::Path peer = path("wireguard.@peers[" + std::to_string(index) + "]");
        store.get(path("wireguard.@peers[" + std::to_string(index) + "].group_id"), group);
        if (group == "1")
            store.remove(peer);
        else
            store.set(path("wireguard.@peers[" + std::to_string(index) + "].mtu"), "1420");
    }
    // 200 new sections on top, so the change holds removals, edits and additions alike.
    for (int number = 0; number < 200; ++number) {
        const std::string section = "wireguard.rule_" + std::to_string(number);
        store.add_section(path(section), "route_rules");
        store.set(path(section + ".dest"), "10.0." + std::to_string(number) + ".0");
    }
    store.commit("wireguard");
}

TEST(Commit, KilledMidwayLeavesTheOldFileOrTheNew)
{
    quci_test::TempRoot root;
    const std::string old_text = peers_text(4000, 3);
    root.write("wireguard", old_text);
    const auto started = std::chrono::steady_clock::now();
    // One run left undisturbed gives both the text a finished commit must produce and the time it
    // takes, which sets the range for the kills.
    big_change_and_commit();
    const auto full_run = std::chrono::steady_clock::now() - started;
    const std::string new_text = root.read("wireguard");
    ASSERT_NE(new_text, old_text);

    std::mt19937 random(42);
    // One and a half times the full run, in microseconds: 100 ms gives 150001, so delays go from 0
    // to 150000. Some kills come during the work and some after it, and the added 1 keeps the
    // divisor from being 0.
    const auto span = std::chrono::duration_cast<std::chrono::microseconds>(full_run).count() * 3 / 2 + 1;
    for (int round = 0; round < 40; ++round) {
        // Put the old file back whole, as a commit would.
        root.write("wireguard.restore", old_text);
        // Restoring by rename also gives the package a new inode, so each round begins with a
        // whole file.
        ASSERT_EQ(::rename(root.file("wireguard.restore").c_str(), root.file("wireguard").c_str()), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            big_change_and_commit();
            _exit(0);
        }
        ::usleep(static_cast<useconds_t>(random() % static_cast<unsigned long>(span)));
        ::kill(child, SIGKILL);
        int status = 0;
        // The child must be dead and gone before the file is read, or it could still rename. Until
        // this call its process id stays taken, so the kill reaches no other process even if the
        // child had already finished.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // Compared with the two whole texts, so a cut-off, empty or mixed file fails; which of the
        // two it is depends on the moment of the kill.
        const std::string now = root.read("wireguard");
        ASSERT_TRUE(now == old_text || now == new_text) << "round " << round << ": " << now.size() << " bytes";
    }
    // No lock is left behind by a killed committer.
    root.write("wireguard", old_text);
    // The kernel drops a flock when the process holding it dies, so this commit gets the lock and
    // has to reach the same text as the first run, after 40 rounds of kills.
    big_change_and_commit();
    EXPECT_EQ(root.read("wireguard"), new_text);
}

} // namespace
