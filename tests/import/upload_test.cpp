// rpc-host upload: placing a file into the upload folder as the router's
// upload component would.
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "import/import_support.h"
#include "support/sandbox.h"

using namespace import_testing;
using testing_support::Sandbox;

namespace {

mode_t mode_of(const Sandbox &sandbox, const std::string &path)
{
    // Zeroed first, so a path that lstat can't read gives mode 0, which equals none of the
    // expected modes. lstat also reports a link as a link, not as the file behind it.
    struct stat info {};
    lstat(sandbox.path(path).c_str(), &info);
    return info.st_mode;
}

} // namespace

TEST(Upload, PlacesAPrivateCopyInAPrivateFolder)
{
    Sandbox sandbox;
    ASSERT_FALSE(sandbox.exists("/tmp/wg_upload"));
    // With no name argument the copy takes the source's own file name, home.conf.
    EXPECT_EQ(sandbox.host({"upload", fixture_path("import/home.conf")}).exit_code, 0);
    // The whole mode is compared, so file type and permission bits must both match exactly.
    EXPECT_EQ(mode_of(sandbox, "/tmp/wg_upload"), S_IFDIR | 0700);
    EXPECT_EQ(mode_of(sandbox, "/tmp/wg_upload/home.conf"), S_IFREG | 0600);
    EXPECT_EQ(sandbox.read("/tmp/wg_upload/home.conf"), fixture("import/home.conf"));
    // Under another name; an upload of the same name replaces the first.
    upload(sandbox, fixture_path("import/home.conf"), "it's mine (2).conf");
    // A different fixture goes in under the same name, so the read below can tell a replaced file
    // from one left as it was.
    upload(sandbox, fixture_path("import/proton-nl-free-241.conf"), "it's mine (2).conf");
    EXPECT_EQ(sandbox.read("/tmp/wg_upload/it's mine (2).conf"), fixture("import/proton-nl-free-241.conf"));
    // -A lists dot files too, so a leftover temporary file in the folder would show up here.
    EXPECT_EQ(sandbox.shell("ls -A '" + sandbox.path("/tmp/wg_upload") + "'"),
              "home.conf\nit's mine (2).conf\n");
}

TEST(Upload, RefusesNamesThatAreNotPlain)
{
    Sandbox sandbox;
    // The long name is 237 + 5 = 242 bytes and is refused; the one at the end of this test is 235
    // + 5 = 240 bytes and is accepted.
    for (const std::string &name : {std::string("a/b.conf"), std::string(".."), std::string("."),
                                    std::string(""), std::string(237, 'n') + ".conf",
                                    std::string("line\nend.conf")}) {
        SCOPED_TRACE(name);
        // A refused name exits with 2, while a source or folder that can't be used exits with 1 in
        // the tests below.
        EXPECT_EQ(sandbox.host({"upload", fixture_path("import/home.conf"), name}).exit_code, 2);
    }
    // The folder is still absent, so a bad name is turned down before anything is created.
    EXPECT_FALSE(sandbox.exists("/tmp/wg_upload"));
    EXPECT_EQ(sandbox.host({"upload", fixture_path("import/home.conf"), std::string(235, 'n') + ".conf"})
                  .exit_code,
              0);
}

TEST(Upload, RefusesWhatIsNoRegularFileOrTooLarge)
{
    Sandbox sandbox;
    // 1048577 bytes, one more than 1 MiB.
    sandbox.write("/work/huge.zip", std::string(1024 * 1024 + 1, 'z'));
    EXPECT_EQ(sandbox.host({"upload", sandbox.path("/work/huge.zip")}).exit_code, 1);
    EXPECT_EQ(sandbox.host({"upload", sandbox.path("/work")}).exit_code, 1);
    EXPECT_EQ(sandbox.host({"upload", sandbox.path("/work/missing.conf")}).exit_code, 1);
    // No half-written or temporary file is left behind.
    EXPECT_EQ(sandbox.shell("ls -A '" + sandbox.path("/tmp/wg_upload") + "'"), "");
}

TEST(Upload, NeverWritesThroughALink)
{
    Sandbox sandbox;
    sandbox.write("/work/target", "untouched");
    sandbox.write("/work/elsewhere/keep", "keep");
    ASSERT_EQ(mkdir(sandbox.path("/tmp/wg_upload").c_str(), 0700), 0);
    // The link sits at the very name the upload will use, so a plain open for writing would follow
    // it into the target.
    ASSERT_EQ(symlink(sandbox.path("/work/target").c_str(),
                      sandbox.path("/tmp/wg_upload/home.conf").c_str()), 0);
    upload(sandbox, fixture_path("import/home.conf"), "home.conf");
    EXPECT_EQ(sandbox.read("/work/target"), "untouched");
    // The name now holds a regular file, which shows that the link itself was replaced.
    EXPECT_EQ(mode_of(sandbox, "/tmp/wg_upload/home.conf"), S_IFREG | 0600);

    // An upload folder that is a link is not used.
    sandbox.remove("/tmp/wg_upload");
    // symlink fails on a name that exists, so the real folder had to be removed first.
    ASSERT_EQ(symlink(sandbox.path("/work/elsewhere").c_str(),
                      sandbox.path("/tmp/wg_upload").c_str()), 0);
    EXPECT_EQ(sandbox.host({"upload", fixture_path("import/home.conf")}).exit_code, 1);
    // The exit code alone would not show a file written before the failure; the listing does.
    EXPECT_EQ(sandbox.shell("ls -A '" + sandbox.path("/work/elsewhere") + "'"), "keep\n");
}
