// The import's fixed folders are emptied through descriptors: a folder is
// opened without following a link and walked from there, so a folder
// swapped for a link, before or during the walk, never leads a removal to
// what the link points at.
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "frame/fs.h"
#include "import/import_support.h"
#include "support/sandbox.h"

using import_testing::tree_snapshot;
using testing_support::Sandbox;

namespace {

// A folder of files that nothing may remove.
std::string plant_victim(const Sandbox &sandbox)
{
    sandbox.write("/victim/keep.conf", "keep");
    sandbox.write("/victim/inner/keep.conf", "keep");
    return tree_snapshot(sandbox.path("/victim"));
}

} // namespace

TEST(ImportFolders, AFolderSwappedForALinkAfterItWasOpenedIsStillTheOneEmptied)
{
    Sandbox sandbox;
    const std::string victim = plant_victim(sandbox);
    sandbox.write("/tmp/wg_upload/a.conf", "a");
    sandbox.write("/tmp/wg_upload/old/b.conf", "b");
    const common::UniqueFd upload = wg::open_own_folder(sandbox.path("/tmp/wg_upload"));
    ASSERT_TRUE(upload.valid());
    // The folder moves away and a link to the victim takes its name.
    ASSERT_EQ(rename(sandbox.path("/tmp/wg_upload").c_str(), sandbox.path("/tmp/moved").c_str()), 0);
    ASSERT_EQ(symlink(sandbox.path("/victim").c_str(), sandbox.path("/tmp/wg_upload").c_str()), 0);
    EXPECT_TRUE(wg::empty_folder(upload.get()));
    EXPECT_EQ(sandbox.shell("ls -A '" + sandbox.path("/tmp/moved") + "'"), "");
    EXPECT_EQ(tree_snapshot(sandbox.path("/victim")), victim);
    // A link is never opened as one of the folders.
    EXPECT_FALSE(wg::open_own_folder(sandbox.path("/tmp/wg_upload")).valid());
}

TEST(ImportFolders, ALinkInsideOrInThePlaceOfAFolderIsRemovedItself)
{
    Sandbox sandbox;
    const std::string victim = plant_victim(sandbox);
    sandbox.write("/tmp/wg_unpassed/a.conf", "a");
    ASSERT_EQ(symlink(sandbox.path("/victim").c_str(), sandbox.path("/tmp/wg_unpassed/old").c_str()), 0);
    ASSERT_EQ(symlink(sandbox.path("/victim").c_str(), sandbox.path("/tmp/wg_passed").c_str()), 0);
    EXPECT_TRUE(wg::remove_tree(sandbox.path("/tmp/wg_unpassed")));
    EXPECT_TRUE(wg::remove_tree(sandbox.path("/tmp/wg_passed")));
    EXPECT_FALSE(sandbox.exists("/tmp/wg_unpassed"));
    EXPECT_FALSE(sandbox.exists("/tmp/wg_passed"));
    EXPECT_EQ(tree_snapshot(sandbox.path("/victim")), victim);

    // Entry by entry: a name that is a link to a folder goes as a link.
    sandbox.write("/tmp/wg_upload/x", "x");
    ASSERT_EQ(symlink(sandbox.path("/victim").c_str(), sandbox.path("/tmp/wg_upload/old").c_str()), 0);
    const common::UniqueFd upload = wg::open_own_folder(sandbox.path("/tmp/wg_upload"));
    EXPECT_EQ(wg::folder_entries(upload.get()), (std::vector<std::string>{"old", "x"}));
    EXPECT_TRUE(wg::remove_entry_at(upload.get(), "old"));
    EXPECT_EQ(wg::folder_entries(upload.get()), std::vector<std::string>{"x"});
    EXPECT_EQ(tree_snapshot(sandbox.path("/victim")), victim);
}
