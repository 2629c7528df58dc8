// Uploaded archives through check_config with the real unzip and tar,
// GNU tar and BusyBox tar in turn: what each archive answers, and that
// nothing but regular files and folders is ever made of it. The tools are
// reached through logging shims, so a test sees which of them ran, on which
// name: an archive refused by its listing is never handed to a tool.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/child_process.h"
#include "import/archive_builder.h"
#include "import/import_support.h"
#include "support/sandbox.h"
#include "wg_client.h"

using namespace import_testing;
using testing_support::dump_json;
using testing_support::Sandbox;

namespace {

// The tools check_config finds first on PATH: shims that log their
// arguments and run the real tool, GNU's or BusyBox's applets (tar and
// gzip, as an OpenWrt image has them).
class ToolShims {
public:
    // Writes three small shell scripts into the sandbox and puts their folder ahead of the old
    // PATH. A script appends its name and arguments to tools.log and then execs the real tool by
    // absolute path, so it cannot find itself again. The change is made to this process's own
    // environment, so the code under test has to run here, or in a child of this process, to meet
    // the shims.
    ToolShims(const Sandbox &sandbox, bool busybox) : sandbox_(sandbox)
    {
        const std::string tar = busybox ? "/usr/bin/busybox tar" : "/usr/bin/tar";
        const std::string gzip = busybox ? "/usr/bin/busybox gzip" : "/bin/gzip";
        // The busybox flag changes tar and gzip; unzip is the same program in both settings. A
        // BusyBox applet is two words, "/usr/bin/busybox tar", which is why the script leaves the
        // command unquoted after exec.
        for (const auto &[name, real] :
             {std::pair<std::string, std::string>{"tar", tar}, {"gzip", gzip}, {"unzip", "/usr/bin/unzip"}})
            sandbox.write("/toolbin/" + name,
                          "#!/bin/sh\nprintf '%s\\n' \"" + name + " $*\" >> '" +
                              sandbox.path("/tools.log") + "'\nexec " + real + " \"$@\"\n",
                          0755);
        // The value is copied into saved_path_ before setenv runs, because setenv may invalidate
        // the pointer getenv returned. An unset PATH is kept as an empty string, since a
        // std::string cannot be built from null.
        const char *path = std::getenv("PATH");
        saved_path_ = path ? path : "";
        setenv("PATH", (sandbox.path("/toolbin") + ":" + saved_path_).c_str(), 1);
    }
    // Ends the reach of the shims with the object, so a later test in the same process starts from
    // the PATH it would have had anyway.
    ~ToolShims() { setenv("PATH", saved_path_.c_str(), 1); }
    // A copy would put PATH back when it is destroyed, possibly while the first object's shims are
    // still wanted.
    ToolShims(const ToolShims &) = delete;
    ToolShims &operator=(const ToolShims &) = delete;

    // The tool runs since the last look, one "TOOL ARGS" line each.
    std::vector<std::string> runs() const
    {
        // Splits the log at its newlines. The loop counts on a newline after the last entry, which
        // the shim's printf writes: without one, find would give npos and end + 1 would wrap to 0.
        std::vector<std::string> lines;
        const std::string log = sandbox_.read("/tools.log");
        for (std::size_t start = 0; start < log.size();) {
            const std::size_t end = log.find('\n', start);
            lines.push_back(log.substr(start, end - start));
            start = end + 1;
        }
        // Reading uses the log up, so the next call reports later runs alone. A caller that needs
        // the lines twice has to keep the returned vector.
        sandbox_.remove("/tools.log");
        return lines;
    }

private:
    const Sandbox &sandbox_;
    std::string saved_path_;
};

// Whether an unpacking tool was handed the archive.
bool unpacked_by_tool(const std::vector<std::string> &runs)
{
    // rfind with position 0 can match at the start only, so this is a prefix test. "tar -xf x"
    // counts as unpacking, while "tar -tf x" or "gzip -dc x" does not: listing or decompressing an
    // archive is allowed even where unpacking is not.
    for (const std::string &run : runs)
        if (run.rfind("tar -x", 0) == 0 || run.rfind("unzip -q", 0) == 0)
            return true;
    return false;
}

// One row of the tables below. The name serves twice, as the file name of the upload and as the
// text that must not turn up in a tool's arguments.
struct ArchiveCase {
    const char *what;
    std::string name;      // the upload's name
    std::string bytes;     // the upload
    std::string answer;    // what check_config answers
    // Not the same as being accepted: an archive with one path twice is handed to the tool and
    // still refused.
    bool unpacked;         // a tool was handed it to unpack
};

// A sandbox together with the shims that log into it, and the checks that hold for an archive
// whatever its answer. One object runs a whole table, so a case has to leave the upload folder
// empty for the one after it.
class Unpacking {
public:
    // The body runs once both members are built, so get_group_list, the call that starts an
    // import, is already made with the shims on PATH.
    explicit Unpacking(bool busybox) : tools_(sandbox_, busybox) { sandbox_.call_here(get_group_list); }

    const Sandbox &sandbox() const { return sandbox_; }

    // Uploads the bytes and checks them, in this process (where the shims
    // are on PATH).
    std::string check(const std::string &name, const std::string &bytes) const
    {
        // The name is used as it stands for the file, but goes through json_quoted for the
        // request, so quotes or non-ASCII bytes in it cannot break the JSON.
        sandbox_.write("/tmp/wg_upload/" + name, bytes);
        return dump_json(
            sandbox_.call_here(check_config, R"({"group_id":1,"filename":)" + json_quoted(name) + "}")
                .get());
    }

    // Runs one case from start to end: snapshot, check, then the tool log and the state of the
    // sandbox. The EXPECT macros let the remaining checks go on after one fails, and the trace
    // names the row.
    void expect(const ArchiveCase &c) const
    {
        SCOPED_TRACE(c.what);
        // Taken before the check and compared at the end. A member that got out through "..", an
        // absolute path or a link would show as a difference in one of these two trees.
        const std::string outside = tree_snapshot(sandbox_.root() + "/etc") +
                                    tree_snapshot(sandbox_.root() + "/usr");
        EXPECT_EQ(check(c.name, c.bytes), c.answer);
        // Read exactly once per case, because runs() empties the log. Both checks below use this
        // copy.
        const std::vector<std::string> runs = tools_.runs();
        // Compared in both directions: a refused listing must keep the tool from running, and an
        // acceptable archive must really have reached it.
        EXPECT_EQ(unpacked_by_tool(runs), c.unpacked);
        for (const std::string &run : runs)
            EXPECT_EQ(run.find(c.name), std::string::npos) << "a tool got the uploaded name: " << run;
        // Nothing of the archive but regular files and folders, anywhere.
        EXPECT_EQ(sandbox_.shell("find '" + sandbox_.root() + "/tmp' \\( -type l -o -type c -o "
                                 "-type b -o -type p -o -perm /6000 \\) -print"),
                  "");
        // Just the three working folders may remain, so whatever private file or folder the
        // unpacking used has to be gone by now, after a refusal as well as after a success.
        EXPECT_EQ(sandbox_.shell("ls '" + sandbox_.root() + "/tmp'"),
                  "wg_passed\nwg_unpassed\nwg_upload\n");
        // The upload is gone too, whether it was unpacked or refused whole. With -A, dot-files
        // left behind would show as well.
        EXPECT_EQ(sandbox_.shell("ls -A '" + sandbox_.root() + "/tmp/wg_upload'"), "");
        EXPECT_EQ(tree_snapshot(sandbox_.root() + "/etc") + tree_snapshot(sandbox_.root() + "/usr"),
                  outside);
    }

private:
    // The order of these two members matters. tools_ keeps a reference to sandbox_ and writes into
    // it, so sandbox_ has to be built first; in destruction PATH is put back before the sandbox
    // goes.
    Sandbox sandbox_;
    ToolShims tools_;
};

// What a refused archive answers: itself, unpassed, for the reason.
std::string refused(const std::string &name, const std::string &reason)
{
    // For "link.tar" and "the archive holds a link" this gives
    // {"passed":[],"unpassed":["link.tar"],"reasons":{"link.tar":"the archive holds a link"}}. An
    // archive's answer carries both lists even when one is empty, unlike the answer for a single
    // file.
    return R"({"passed":[],"unpassed":[)" + json_quoted(name) + R"(],"reasons":{)" +
           json_quoted(name) + ":" + json_quoted(reason) + "}}";
}

// What an archive that holds no file answers: nothing was found to sort.
const std::string no_upload = R"({"err_msg":"No uploaded file was found","err_code":20001201})";

// Two acceptable files of different content.
const std::string &home()
{
    // Read at the first call and then kept, so the returned reference stays valid for the rest of
    // the run and no fixture is opened before the tests start.
    static const std::string text = fixture("import/home.conf");
    return text;
}
const std::string &proton()
{
    static const std::string text = fixture("import/proton-nl-free-241.conf");
    return text;
}

// A regular file member, by default with acceptable content and mode 0600, so that a row spells
// out just what makes it special, such as 04755 for set-uid.
Member file(const std::string &name, const std::string &content = home(), int mode = 0600)
{
    return {name, content, MemberType::file, mode};
}

// Compresses through a scratch file in the sandbox. The same path is overwritten by the next call,
// which does no harm because the compressed bytes are returned as a string.
std::string gzip_of(const Sandbox &sandbox, const std::string &bytes)
{
    sandbox.write("/work/plain", bytes);
    return sandbox.shell("gzip -c '" + sandbox.path("/work/plain") + "'");
}

// A tar ends with two zero blocks of 512 bytes. Here one stands alone between two members, so a
// reader that stops at it sees a.conf only, while a reader that goes on also finds the link. Such
// an archive must be refused, not judged by one of the two readings.
std::string lone_zero_block_then_link()
{
    return tar_member(file("a.conf")) + std::string(512, '\0') +
           tar_member({"passwd", "/etc/passwd", MemberType::symlink, 0777}) + tar_end();
}

// The first byte of a tar header belongs to the member's name. Turning "a.conf" into "b.conf"
// raises the sum of the header bytes by one, while the stored checksum still fits the old name.
std::string bad_checksum()
{
    std::string tar = tar_of({file("a.conf")});
    tar[0] = 'b';
    return tar;
}

// Needs the sandbox because two rows are compressed with the gzip tool. The rows are the same for
// GNU tar and BusyBox tar, so both must lead to the same answers.
std::vector<ArchiveCase> tar_cases(const Sandbox &sandbox)
{
    // Expected for symbolic and hard links alike, wherever they point.
    const std::string links = "the archive holds a link";
    const std::string special = "the archive holds a device, FIFO or other special file";
    // Three spellings lead here: "../x.conf" in the header, an absolute "/etc/x.conf", and a pax
    // record whose path overrides a harmless "x.conf" in the header that follows it.
    const std::string leaves = "a member's path leaves the folder";
    // Covers archives that two readers could take differently as well as broken ones. The pax row
    // announces 1024 bytes beside the size in the member's own header; the cut row keeps 700
    // bytes, which is the 512-byte header and 188 bytes of the first data block.
    const std::string unreadable = "not a readable tar";
    // 125 bytes, more than the 100 a plain tar header has for a name, and without a slash at which
    // it could be split. The tar therefore needs an extension to carry it whole.
    const std::string long_name = std::string(120, 'l') + ".conf";
    // In the passed list "Zürich.conf" stands before the long name because a capital Z sorts
    // before a small l in byte order. The bomb is 8 MiB of zeros, which gzip makes tiny; it must
    // be refused without a tar -x run. The empty tar has no member and is not unpacked, while a
    // tar with just a folder is, and the folder's name comes back as unpassed.
    return {
        {"a folder stays one unpassed name", "export.tar",
         tar_of({{"old", "", MemberType::folder, 0755}, file("old/home.conf"), file("home.conf", proton())}),
         R"({"passed":["home.conf"],"unpassed":["old"],"reasons":{"old":"a folder"}})", true},
        {"a long name and a legacy code page name", "names.tar",
         tar_of({file(long_name), file("Z\xfcrich.conf", proton())}),
         R"({"passed":["Zürich.conf",")" + long_name + R"("],"unpassed":[],"reasons":{}})", true},
        {"gzip by another name, in capitals", "Export.TGZ", gzip_of(sandbox, tar_of({file("a.conf")})),
         R"({"passed":["a.conf"],"unpassed":[],"reasons":{}})", true},
        {"a symbolic link", "link.tar",
         tar_of({file("a.conf"), {"passwd", "/etc/passwd", MemberType::symlink, 0777}}),
         refused("link.tar", links), false},
        {"a hard link to a file outside", "hard.tar",
         tar_of({file("a.conf"), {"shadow", "/etc/shadow", MemberType::hardlink, 0600}}),
         refused("hard.tar", links), false},
        {"a device", "dev.tar", tar_of({file("a.conf"), {"null", "", MemberType::chardev, 0666}}),
         refused("dev.tar", special), false},
        {"a FIFO", "fifo.tar", tar_of({{"fifo.conf", "", MemberType::fifo, 0600}}),
         refused("fifo.tar", special), false},
        {"set-uid", "suid.tar", tar_of({file("a.conf", home(), 04755)}),
         refused("suid.tar", "the archive holds a file with set-uid or set-gid permissions"), false},
        {"set-gid", "sgid.tar", tar_of({file("a.conf", home(), 02755)}),
         refused("sgid.tar", "the archive holds a file with set-uid or set-gid permissions"), false},
        {"up and out", "up.tar", tar_of({file("a.conf"), file("../x.conf")}), refused("up.tar", leaves),
         false},
        {"an absolute path", "abs.tar", tar_of({file("/etc/x.conf")}), refused("abs.tar", leaves), false},
        {"a pax path up and out", "pax.tar",
         pax_header({{"path", "../../x.conf"}}) + tar_member(file("x.conf")) + tar_end(),
         refused("pax.tar", leaves), false},
        {"a pax size the tools read apart", "paxsize.tar",
         pax_header({{"size", "1024"}}) + tar_member(file("x.conf")) + tar_end(),
         refused("paxsize.tar", unreadable), false},
        {"a link after a lone zero block", "zero.tar", lone_zero_block_then_link(),
         refused("zero.tar", unreadable), false},
        {"a bad checksum", "sum.tar", bad_checksum(), refused("sum.tar", unreadable), false},
        {"cut short", "cut.tar", tar_of({file("a.conf")}).substr(0, 700), refused("cut.tar", unreadable),
         false},
        {"gzip that is not", "bad.tar.gz", "\x1f\x8b not gzip", refused("bad.tar.gz", unreadable), false},
        {"nothing in it", "empty.tar", tar_end(), no_upload, false},
        {"only a folder", "folder.tar", tar_of({{"old", "", MemberType::folder, 0755}}),
         R"({"passed":[],"unpassed":["old"],"reasons":{"old":"a folder"}})", true},
        {"one path twice", "twice.tar", tar_of({file("a.conf"), file("a.conf", proton())}),
         refused("twice.tar", "two members unpack to one name"), true},
        {"a bomb", "bomb.tar.gz",
         gzip_of(sandbox, tar_of({file("big.conf", std::string(8 << 20, '\0'))})),
         refused("bomb.tar.gz", "archive too large"), false},
    };
}

// The parameter is the busybox flag of ToolShims: false for GNU tar, true for BusyBox.
class TarUnpacking : public ::testing::TestWithParam<bool> {};

} // namespace

TEST_P(TarUnpacking, EveryArchiveIsAnsweredAndMakesOnlyFilesAndFolders)
{
    // One sandbox serves the whole table, and also builds the gzip rows, so it has to exist before
    // tar_cases is called.
    Unpacking unpacking(GetParam());
    for (const ArchiveCase &c : tar_cases(unpacking.sandbox()))
        unpacking.expect(c);
}

// The last argument names the two runs by their tool, so a failure reads GnuTar or BusyBoxTar
// instead of 0 or 1.
INSTANTIATE_TEST_SUITE_P(Tools, TarUnpacking, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &busybox) {
                             return std::string(busybox.param ? "BusyBoxTar" : "GnuTar");
                         });

TEST(ZipUnpacking, EveryArchiveIsAnsweredAndMakesOnlyFilesAndFolders)
{
    // Zip files need one round only, since the unzip shim leads to the same program whatever the
    // flag says.
    Unpacking unpacking(false);
    const Sandbox &sandbox = unpacking.sandbox();
    const std::string links = "the archive holds a link";
    const std::string leaves = "a member's path leaves the folder";
    const std::string unreadable = "not a readable zip";

    // The archive lands beside the staged folder, as /work/encrypted.zip, where its row reads it
    // back. zip itself has no shim, so making it leaves no line in the log.
    run(sandbox, "cd '" + stage(sandbox, "secret", {{"s.conf", home()}}) +
                     "' && zip -q -P secret ../encrypted.zip s.conf");
    // Headers that claim 100 bytes for 50 MiB of zeros.
    run(sandbox, "cd '" + sandbox.path("/work") + "' && head -c 52428800 /dev/zero > big.conf && "
                 "zip -q bomb.zip big.conf && rm big.conf");
    // The sizes are changed in a copy in memory. The compressed data stays as it is and still
    // expands to 52428800 bytes.
    std::string bomb = sandbox.read("/work/bomb.zip");
    // PK 3 4 opens a local file header, whose uncompressed size is the four little-endian bytes at
    // offset 22; 0x64 is 100. The length 4 is passed to std::string because the text would
    // otherwise end at its first zero byte.
    for (std::size_t at = bomb.find("PK\3\4"); at != std::string::npos; at = bomb.find("PK\3\4", at + 4))
        bomb.replace(at + 22, 4, std::string("\x64\0\0\0", 4));
    // The central directory, under PK 1 2, repeats the size at offset 24. Both places must tell
    // the same lie, or the archive could be refused for disagreeing with itself instead of for its
    // real size.
    for (std::size_t at = bomb.find("PK\1\2"); at != std::string::npos; at = bomb.find("PK\1\2", at + 4))
        bomb.replace(at + 24, 4, std::string("\x64\0\0\0", 4));
    std::vector<Member> many;
    // The bound is inclusive, so the members run from m0.conf to m2048.conf, 2049 in all. A single
    // byte of content keeps the total size from being the reason for the refusal.
    for (int member = 0; member <= 2048; ++member)
        many.push_back(file("m" + std::to_string(member) + ".conf", "x"));
    std::string bad_crc = zip_of({file("a.conf")});
    // Works because the text can be found uncompressed in the archive. Swapping one character
    // keeps the lengths right and leaves the stored CRC as the one thing that no longer fits.
    bad_crc[bad_crc.find("[Interface]")] = '(';

    // Unlike a tar, a zip is flattened: a/dup.conf and b/dup.conf become two files, the second
    // numbered, and a zip with just a folder answers that no file was found. "dup (2).conf" is
    // listed first because a blank sorts before a dot. The three raw names show that bytes of two
    // older code pages are turned into UTF-8, while a name already in UTF-8 is left alone.
    const ArchiveCase cases[] = {
        {"two members of one name in two folders", "mac.zip",
         zip_of({{"a", "", MemberType::folder, 0755}, file("a/dup.conf"), file("b/dup.conf", proton()),
                 file("__MACOSX/a/._dup.conf", std::string("\0\5\26\7", 4))}),
         R"({"passed":["dup (2).conf","dup.conf"],"unpassed":["._dup.conf"],)"
         R"("reasons":{"._dup.conf":"not a text file"}})",
         true},
        {"names in a legacy code page", "windows.zip",
         zip_of_raw({{"Z\x81rich.conf", home(), 0, 0x20, 0},
                     {"Malm\xf6.conf", proton(), 3, 0100600u << 16, 0},
                     {"G\xc3\xb6teborg.conf", home(), 3, 0100600u << 16, 0x0800}}),
         R"({"passed":["Göteborg.conf","Malmö.conf","Zürich.conf"],"unpassed":[],"reasons":{}})", true},
        {"a link", "link.zip", zip_of({file("a.conf"), {"passwd", "/etc/passwd", MemberType::symlink, 0777}}),
         refused("link.zip", links), false},
        // unzip makes a link of it, though its listing shows none.
        {"a link made on VMS", "vms.zip", zip_of_raw({{"passwd", "/etc/passwd", 2, 0120777u << 16, 0}}),
         refused("vms.zip", links), false},
        {"a device", "dev.zip", zip_of({{"null", "", MemberType::chardev, 0666}}),
         refused("dev.zip", "the archive holds a device, FIFO or other special file"), false},
        {"set-uid", "suid.zip", zip_of({file("a.conf", home(), 04755)}),
         refused("suid.zip", "the archive holds a file with set-uid or set-gid permissions"), false},
        {"up and out", "up.zip", zip_of({file("a.conf"), file("../x.conf")}), refused("up.zip", leaves), false},
        {"up and out the Windows way", "back.zip", zip_of({file("..\\x.conf")}), refused("back.zip", leaves),
         false},
        {"an absolute path", "abs.zip", zip_of({file("/abs.conf")}), refused("abs.zip", leaves), false},
        {"encrypted", "encrypted.zip", sandbox.read("/work/encrypted.zip"),
         refused("encrypted.zip", "encrypted archive"), false},
        {"not a zip", "corrupt.zip", "PK\3\4 not really a zip", refused("corrupt.zip", unreadable), false},
        {"a member that fails its check", "crc.zip", bad_crc, refused("crc.zip", unreadable), false},
        {"a bomb", "bomb.zip", bomb, refused("bomb.zip", "archive too large"), false},
        {"too many members", "many.zip", zip_of(many), refused("many.zip", "archive holds too many files"),
         false},
        {"one path twice", "twice.zip", zip_of({file("a.conf"), file("a.conf", proton())}),
         refused("twice.zip", "two members unpack to one name"), true},
        {"nothing in it", "empty.zip", zip_of({}), no_upload, false},
        {"only folders", "folders.zip", zip_of({{"a", "", MemberType::folder, 0755}}), no_upload, true},
        {"a name in capitals", "PEERS.ZIP", zip_of({file("a.conf")}),
         R"({"passed":["a.conf"],"unpassed":[],"reasons":{}})", true},
    };
    for (const ArchiveCase &c : cases)
        unpacking.expect(c);
}

// unzip reads the name it is given as a pattern; it is only ever given the
// archive's private name.
TEST(ZipUnpacking, AnUploadedNameIsNoPattern)
{
    Unpacking unpacking(false);
    const Sandbox &sandbox = unpacking.sandbox();
    // Read as a pattern, "[m].zip" matches "m.zip" and not itself. Both files are there with
    // different members, so the answer tells which of them was opened.
    sandbox.write("/tmp/wg_upload/m.zip", zip_of({file("from-m.conf")}));
    sandbox.write("/tmp/wg_upload/[m].zip", zip_of({file("from-brackets.conf", proton())}));
    const std::string answer = dump_json(
        sandbox.call_here(check_config, R"({"group_id":1,"filename":"[m].zip"})").get());
    // The neighbour m.zip was not the archive asked for, so it is sorted like any other file in
    // the upload folder and fails as text.
    EXPECT_EQ(answer, R"({"passed":["from-brackets.conf"],"unpassed":["m.zip"],)"
                      R"("reasons":{"m.zip":"not a text file"}})");
}

// Every uploaded name is answered, whatever its kind.
TEST(UploadKinds, EveryNameIsAnswered)
{
    struct Case {
        const char *name;
        std::string content;
        const char *answer;
        const char *kept_in;  // where the file is afterwards
    } cases[] = {
        {"notes.md", home(),
         R"({"unpassed":["notes.md"],"reasons":{"notes.md":"not a supported file type"}})",
         "/tmp/wg_unpassed"},
        {"HOME.CONF", home(), R"({"passed":["HOME.CONF"],"reasons":{}})", "/tmp/wg_passed"},
        {"home.Txt", home(), R"({"passed":["home.Txt"],"reasons":{}})", "/tmp/wg_passed"},
        {"peers", home(), R"({"unpassed":["peers"],"reasons":{"peers":"not a supported file type"}})",
         "/tmp/wg_unpassed"},
    };
    Sandbox sandbox;
    // The sandbox is shared, so get_group_list is called again for each row to start a new import.
    // A single file's answer holds only the list the file went to; the other key is left out.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sandbox.call("get_group_list");
        sandbox.write(std::string("/tmp/wg_upload/") + c.name, c.content);
        EXPECT_EQ(dump_json(sandbox.call("check_config", R"({"group_id":1,"filename":)" +
                                                             json_quoted(c.name) + "}")
                                .get()),
                  c.answer);
        // Together these two show a move: the file is in its sorting folder and no longer in the
        // upload folder.
        EXPECT_TRUE(sandbox.exists(std::string(c.kept_in) + "/" + c.name));
        EXPECT_FALSE(sandbox.exists(std::string("/tmp/wg_upload/") + c.name));
    }
}

// A bomb stops the tool that unpacks it the moment its output passes the
// bound: the tool never runs on to its end.
TEST(UnpackingBound, KillsTheToolAsSoonAsItPassesTheBound)
{
    Sandbox sandbox;
    // The shell touches this file only after head has ended, so its presence would mean the
    // command was left to run on.
    const std::string marker = sandbox.path("/work/ran-to-its-end");
    // Makes sure /work exists. Without the folder touch would fail, and the absent marker would
    // prove nothing.
    sandbox.write("/work/keep", "");
    // The command offers 64 MiB against a bound of 1 MiB (1 << 20), so it is far from done when
    // the bound is passed.
    const common::CommandResult run = common::run_command(
        {"/bin/sh", "-c", "head -c 67108864 /dev/zero; touch '" + marker + "'"}, "", 20000, 1 << 20,
        common::ChildErrors::discarded, common::OutputBound::kill_child);
    EXPECT_TRUE(run.overflowed);
    // The output is cut at exactly the bound, 1048576 bytes, even if the last read brought more.
    EXPECT_EQ(run.output.size(), 1u << 20);
    EXPECT_FALSE(sandbox.exists("/work/ran-to-its-end"));
}
