// check_config through rpc-host: single files, zip and tar archives as
// users make them, the names it refuses, and links planted at its fixed
// folders. Hostile archives are archive_test's.
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "import/import_support.h"
#include "support/sandbox.h"

using namespace import_testing;
using testing_support::dump_json;
using testing_support::Sandbox;

namespace {

// A sandbox just after get_group_list, as a caller starts an import.
class CheckConfig : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so no sorting folder or upload carries over
    // from one test to the next.
    CheckConfig() { sandbox.call("get_group_list"); }

    // The name is pasted into the JSON text unescaped, so a test may pass apostrophes and blanks
    // here but no double quote or backslash. The returned text is compared whole, which also fixes
    // the order of its keys.
    std::string check(const std::string &filename) const
    {
        return dump_json(
            sandbox.call("check_config", R"({"group_id":1,"filename":")" + filename + R"("})")
                .get());
    }
    // The names in a sandbox folder, dot-files included, in the order ls sorts them. Errors are
    // thrown away, so a folder that does not exist gives the same empty list as an empty one.
    std::vector<std::string> listing(const std::string &dir) const
    {
        std::vector<std::string> names;
        std::string out = sandbox.shell("ls -A '" + sandbox.path(dir) + "' 2>/dev/null");
        for (std::size_t start = 0; start < out.size();) {
            std::size_t end = out.find('\n', start);
            names.push_back(out.substr(start, end - start));
            start = end + 1;
        }
        return names;
    }
    // Uses lstat, so a link is reported as a link and not as the folder it points to.
    mode_t mode_of(const std::string &path) const
    {
        // Zeroed first: if lstat fails the result is 0, which equals none of the expected modes.
        struct stat info {};
        lstat(sandbox.path(path).c_str(), &info);
        return info.st_mode;
    }

    Sandbox sandbox;
};

using Names = std::vector<std::string>;

} // namespace

TEST_F(CheckConfig, SingleFilesArePassedOrUnpassedWithAReason)
{
    upload(sandbox, fixture_path("import/se-got-wg-001.conf"), "se-got-wg-001.conf");
    EXPECT_EQ(check("se-got-wg-001.conf"), R"({"passed":["se-got-wg-001.conf"],"reasons":{}})");
    // The sorted file keeps the name it was uploaded under.
    EXPECT_EQ(listing("/tmp/wg_passed"), Names{"se-got-wg-001.conf"});
    // The sorting folders hold private keys: nobody else may look in.
    EXPECT_EQ(mode_of("/tmp/wg_passed"), S_IFDIR | 0700);
    // The whole mode is compared, type and permissions together, so a link or a plain file at this
    // path would fail too.
    EXPECT_EQ(mode_of("/tmp/wg_unpassed"), S_IFDIR | 0700);

    // Goes into the same sandbox without another get_group_list, so the passed file of the first
    // check is still there when the second one starts.
    upload(sandbox, fixture_path("import/two-servers.conf"), "two-servers.conf");
    EXPECT_EQ(check("two-servers.conf"),
              R"({"unpassed":["two-servers.conf"],)"
              R"("reasons":{"two-servers.conf":"more than one [Peer] section"}})");
    EXPECT_EQ(listing("/tmp/wg_unpassed"), Names{"two-servers.conf"});
    // Each check starts a new sorting.
    EXPECT_EQ(listing("/tmp/wg_passed"), Names{});
}

TEST_F(CheckConfig, KindComesFromTheFirstMarkerAnywhereInTheName)
{
    // ".txt" anywhere makes one configuration file, even before ".zip".
    upload(sandbox, fixture_path("import/proton-nl-free-241.conf"), "mullvad.txt.zip");
    // The content is a plain configuration, not a zip. Had the name's ending decided, the file
    // would have been opened as an archive and refused.
    EXPECT_EQ(check("mullvad.txt.zip"), R"({"passed":["mullvad.txt.zip"],"reasons":{}})");
    // Quotes, blanks and parentheses are plain name characters.
    upload(sandbox, fixture_path("import/home.conf"), "it's home (1).conf");
    // The apostrophe matters most here: it would end a single-quoted word if the name reached a
    // shell unescaped.
    EXPECT_EQ(check("it's home (1).conf"), R"({"passed":["it's home (1).conf"],"reasons":{}})");
}

TEST_F(CheckConfig, NamesThatAreNotPlainAreRefusedBeforeAnythingIsTouched)
{
    // A check that is accepted starts by clearing the sorting folders. This file is planted so
    // that its survival shows the refusal came before that step.
    sandbox.write("/tmp/wg_passed/earlier.conf", fixture("import/home.conf"));
    // Seen from /tmp/wg_upload this is "../x.conf", one of the names below. It really exists, so a
    // refusal cannot come merely from the file not being found.
    sandbox.write("/tmp/x.conf", fixture("import/home.conf"));
    const std::string long_name = std::string(236, 'a') + ".conf";          // 241 bytes
    // Shorter than the name above, yet also refused: its 125 apostrophes make it the case where
    // the length counts after quoting, not as sent.
    const std::string quoted_too_long = std::string(125, '\'') + ".conf";   // 130 bytes
    // Parameters that are absent or of the wrong type come first, then names that are paths, dots
    // or empty, and last the two that are too long. They share one error code.
    for (const std::string &params :
         {std::string(R"({"group_id":1})"), std::string(R"({"filename":"x.conf"})"),
          std::string(R"({"group_id":1,"filename":7})"),
          std::string(R"({"group_id":1,"filename":"../x.conf"})"),
          std::string(R"({"group_id":1,"filename":"."})"),
          std::string(R"({"group_id":1,"filename":".."})"),
          std::string(R"({"group_id":1,"filename":""})"),
          R"({"group_id":1,"filename":")" + long_name + R"("})",
          R"({"group_id":1,"filename":")" + quoted_too_long + R"("})"}) {
        SCOPED_TRACE(params);
        auto answer = sandbox.call("check_config", params);
        // An answer without err_code would read as 0, since jansson's getters accept null, so a
        // call that wrongly succeeds fails here too.
        EXPECT_EQ(json_integer_value(json_object_get(answer.get(), "err_code")), 20001011);
    }
    EXPECT_EQ(listing("/tmp/wg_passed"), Names{"earlier.conf"});
    EXPECT_TRUE(sandbox.exists("/tmp/x.conf"));
}

TEST_F(CheckConfig, ZipOfSeveralFilesOneBad)
{
    const std::string folder =
        stage(sandbox, "mullvad", {{"se-got-wg-001.conf", fixture("import/se-got-wg-001.conf")},
                                   {"se-sto.conf", fixture("import/azirevpn-se-sto.conf")},
                                   {"broken.conf", fixture("import/no-endpoint.conf")}});
    // Zipped from inside the folder so that the members carry no leading "mullvad/", and written
    // one level up so that the archive does not take itself in.
    run(sandbox, "cd '" + folder + "' && zip -q -r ../mullvad.zip .");
    upload(sandbox, sandbox.path("/work/mullvad.zip"), "mullvad.zip");
    // One bad member does not sink the archive: the two others pass, and the reason is given under
    // the member's own name.
    EXPECT_EQ(check("mullvad.zip"),
              R"({"passed":["se-got-wg-001.conf","se-sto.conf"],"unpassed":["broken.conf"],)"
              R"("reasons":{"broken.conf":"no Endpoint line"}})");
    EXPECT_EQ(listing("/tmp/wg_passed"), (Names{"se-got-wg-001.conf", "se-sto.conf"}));
    // The archive itself is used up; it appears in neither list of the answer.
    EXPECT_EQ(listing("/tmp/wg_upload"), Names{});
}

TEST_F(CheckConfig, GzipTarWithAFolderAndCrlfFiles)
{
    const std::string folder =
        stage(sandbox, "export", {{"windows-crlf.conf", fixture("import/windows-crlf.conf")},
                                  {"notepad-bom.conf", fixture("import/notepad-bom.conf")},
                                  {"old/home.conf", fixture("import/home.conf")},
                                  {"exclude-lan.conf", fixture("import/exclude-lan.conf")}});
    // The asterisk gives tar the plain names, without a leading "./", and the folder "old" as a
    // member of its own.
    run(sandbox, "cd '" + folder + "' && tar -czf ../export.tar.gz *");
    upload(sandbox, sandbox.path("/work/export.tar.gz"), "export.tar.gz");
    // A folder is refused whole; what it holds is never looked at. The
    // apps' "exclude private IPs" list of networks (413 bytes) imports.
    EXPECT_EQ(check("export.tar.gz"),
              R"({"passed":["exclude-lan.conf","notepad-bom.conf","windows-crlf.conf"],)"
              R"("unpassed":["old"],"reasons":{"old":"a folder"}})");
    // The refused folder is moved with its content, so home.conf is still inside it although the
    // answer does not mention it.
    EXPECT_EQ(listing("/tmp/wg_unpassed/old"), Names{"home.conf"});
}

TEST_F(CheckConfig, MacArchiveDotFilesAndDuplicateNames)
{
    // The length is given because the bytes contain zeros, at which a plain literal would end: 8
    // bytes of header and 16 of text make 24.
    const std::string apple_double("\0\5\26\7\0\2\0\0Mac OS X        ", 24);
    const std::string folder =
        stage(sandbox, "mac", {{"a/dup.conf", fixture("import/home.conf")},
                               {"b/dup.conf", fixture("import/proton-nl-free-241.conf")},
                               {".DS_Store", std::string("\0\0\0\1Bud1", 8)},
                               {"__MACOSX/a/._dup.conf", apple_double}});
    // Naming a before b fixes the order of the members. a/dup.conf therefore comes first and keeps
    // the plain name, which the comparisons of content below depend on.
    run(sandbox, "cd '" + folder + "' && zip -q -r ../mac.zip a b .DS_Store __MACOSX");
    upload(sandbox, sandbox.path("/work/mac.zip"), "mac.zip");
    // Folders are flattened; of two members of one name the second gets a
    // number. Dot-files are sorted like the rest.
    EXPECT_EQ(check("mac.zip"),
              R"({"passed":["dup (2).conf","dup.conf"],"unpassed":[".DS_Store","._dup.conf"],)"
              R"("reasons":{".DS_Store":"not a text file","._dup.conf":"not a text file"}})");
    // The names alone would not show a swap, so the contents are compared with their fixtures.
    EXPECT_EQ(fixture("import/home.conf"), sandbox.read("/tmp/wg_passed/dup.conf"));
    EXPECT_EQ(fixture("import/proton-nl-free-241.conf"), sandbox.read("/tmp/wg_passed/dup (2).conf"));
    EXPECT_EQ(listing("/tmp/wg_upload"), Names{});
}

// An archive that is not there: nothing was uploaded under that name.
TEST_F(CheckConfig, AMissingArchiveAnswers201)
{
    auto answer = sandbox.call("check_config", R"({"group_id":1,"filename":"missing.tar"})");
    EXPECT_EQ(json_integer_value(json_object_get(answer.get(), "err_code")), 20001201)
        << dump_json(answer.get());
}

// Planted links at the fixed paths are removed, never followed.
TEST_F(CheckConfig, LinksPlantedAtTheFixedPathsAreNotFollowed)
{
    sandbox.write("/work/elsewhere/keep", "keep");
    // That symlink succeeds also shows that get_group_list left nothing at this path; an existing
    // folder would make the call fail and stop the test.
    ASSERT_EQ(symlink(sandbox.path("/work/elsewhere").c_str(),
                      sandbox.path("/tmp/wg_passed").c_str()), 0);
    ASSERT_EQ(symlink(sandbox.path("/work/elsewhere").c_str(),
                      sandbox.path("/tmp/wg_unpassed").c_str()), 0);
    upload(sandbox, fixture_path("import/home.conf"), "home.conf");
    EXPECT_EQ(check("home.conf"), R"({"passed":["home.conf"],"reasons":{}})");
    // With mode_of not following links, this holds only if the link was replaced by a real folder.
    EXPECT_EQ(mode_of("/tmp/wg_passed"), S_IFDIR | 0700);
    // The folder behind the links is as it was: nothing was sorted into it, and "keep" was not
    // cleared away with the old sorting.
    EXPECT_EQ(listing("/work/elsewhere"), Names{"keep"});

    // An upload folder that is a link is not used at all.
    sandbox.remove("/tmp/wg_upload");
    // Placed behind the link under the very name that is checked next, so following the link would
    // find a valid file and pass it.
    sandbox.write("/work/elsewhere/home.conf", fixture("import/home.conf"));
    ASSERT_EQ(symlink(sandbox.path("/work/elsewhere").c_str(),
                      sandbox.path("/tmp/wg_upload").c_str()), 0);
    // The two kinds of upload answer differently here: a configuration file is named as unpassed
    // with a reason, while an archive gives error 20001201, as if nothing had been uploaded.
    EXPECT_EQ(check("home.conf"),
              R"({"unpassed":["home.conf"],"reasons":{"home.conf":"no upload folder"}})");
    auto answer = sandbox.call("check_config", R"({"group_id":1,"filename":"x.zip"})");
    EXPECT_EQ(json_integer_value(json_object_get(answer.get(), "err_code")), 20001201);
    // Both files are still in place, so neither check moved or removed anything through the link.
    EXPECT_EQ(listing("/work/elsewhere"), (Names{"home.conf", "keep"}));
}
