// api_test.cpp - the C interface as the module uses it: paths of every
// form, reads that fail without touching the buffer, changes seen at once,
// and odd arguments that must never crash.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>

#include "quci.h"
#include "quci/names.h"
#include "temp_root.h"

namespace {

using quci_test::Handle;

// Each call opens a context of its own, so a test can set what one context holds in memory against
// what a newly opened one finds on disk.
Handle open_handle()
{
    return Handle(quci_init());
}

// The value at a path, or "<none>" when the read fails.
std::string get(quci_context *ctx, const std::string &path)
{
    char buf[4096] = "<none>";
    if (quci_get(ctx, path.c_str(), buf, sizeof buf) != 0 && std::strcmp(buf, "<none>") != 0)
        return "<failed read wrote the buffer>";
    return buf;
}

// Section order matters to the tests. Over all types it is global 0, group_1 1, peer_10 2, peer_11
// 3 and the unnamed section 4; among peers it is peer_10 0, peer_11 1 and the unnamed one 2.
// Several tests also compare the file with this text byte for byte, so a change here shifts
// counts, indexes and expected contents.
const char *wireguard_text = "\n"
                             "config settings 'global'\n"
                             "\toption global_proxy '0'\n"
                             "\n"
                             "config groups 'group_1'\n"
                             "\toption group_name 'home'\n"
                             "\n"
                             "config peers 'peer_10'\n"
                             "\toption group_id '1'\n"
                             "\toption name 'first'\n"
                             "\tlist dns '1.1.1.1'\n"
                             "\tlist dns '9.9.9.9'\n"
                             "\n"
                             "config peers 'peer_11'\n"
                             "\toption group_id '2'\n"
                             "\n"
                             "config peers\n"
                             "\toption group_id '1'\n"
                             "\n";

// Member order counts: root is built before handle and destroyed after it, and ctx is taken from
// handle, so it must come last. The handle is opened while the fixture is built, before SetUp
// writes the file, so these tests also rely on a package being loaded when it is first used and
// not by quci_init.
class Api : public testing::Test {
protected:
    void SetUp() override { root.write("wireguard", wireguard_text); }
    quci_test::TempRoot root;
    Handle handle = open_handle();
    quci_context *ctx = handle.get();
};

TEST_F(Api, ReadsEveryPathForm)
{
    // The unnamed peers section is the fifth in the file, counted from one over all types, which
    // is the 5 passed here.
    const std::string anonymous = quci::anonymous_name(5, "peers");
    // Negative indexes count from the end: with three peers, -1 is the unnamed one, -3 is peer_10
    // and -4 is out of range. Without a type, as in @[1], the index runs over all sections, so 1
    // is group_1. The twenty-digit index does not fit in 64 bits and must fail, not wrap round to
    // some section that exists.
    const struct {
        std::string path;
        // A path that stops at a section yields its type, and a list yields its items joined by
        // one space.
        std::string value;
    } reads[] = {
        {"wireguard.global.global_proxy", "0"},
        {"wireguard.global", "settings"},
        {"wireguard.peer_10.dns", "1.1.1.1 9.9.9.9"},
        {"wireguard.@peers[0].name", "first"},
        {"wireguard.@peers[1]", "peers"},
        {"wireguard.@peers[-1].group_id", "1"},
        {"wireguard.@peers[-3].name", "first"},
        {"wireguard.@[1].group_name", "home"},
        {"wireguard.@[-1].group_id", "1"},
        {"wireguard." + anonymous + ".group_id", "1"},
        {"wireguard.@peers[3]", "<none>"},
        {"wireguard.@peers[-4]", "<none>"},
        {"wireguard.@peers[999999999].name", "<none>"},
        {"wireguard.@peers[-999999999]", "<none>"},
        {"wireguard.@peers[99999999999999999999]", "<none>"},
        {"wireguard.peer_10.missing", "<none>"},
        {"wireguard.peer_99", "<none>"},
        {"wireguard.@peers", "<none>"},
        {"wireguard", "<none>"},
        {"nosuchpackage.a.b", "<none>"},
        {"", "<none>"},
        {".", "<none>"},
        {"wireguard.", "<none>"},
        {"wireguard..name", "<none>"},
        {"wireguard.peer_10.", "<none>"},
        {"wireguard.peer_10.name.extra", "<none>"},
        {"wireguard.@peers[x]", "<none>"},
        {"wireguard.@peers[1", "<none>"},
        {"wireguard.@peers[]", "<none>"},
        {"wireguard.@peers[1]x", "<none>"},
        {"wireguard.@peers.name", "<none>"},
        {"wireguard.@", "<none>"},
        {"wireguard.@bad-type[0]", "<none>"},
        {"wireguard.peer-10", "<none>"},
        {"../etc/passwd.a.b", "<none>"},
        {"wire/guard.a", "<none>"},
    };
    // The path is added to the message because every row fails at the same source line.
    for (const auto &read : reads)
        EXPECT_EQ(get(ctx, read.path), read.value) << read.path;
}

TEST_F(Api, CutsLongValuesAndNeverWritesWithSizeZero)
{
    // Four bytes hold three characters and the terminator, so "first" is cut to "fir", and the cut
    // read still returns 0.
    char small[4] = "xyz";
    // With size 0 the read succeeds and leaves the buffer as it was, so the return value alone
    // tells that the option exists.
    EXPECT_EQ(quci_get(ctx, "wireguard.peer_10.name", small, 0), 0);
    EXPECT_STREQ(small, "xyz");
    EXPECT_EQ(quci_get(ctx, "wireguard.peer_10.name", small, sizeof small), 0);
    EXPECT_STREQ(small, "fir");
    // One byte has room for the terminator only: the 'q' is replaced and the result is an empty
    // string.
    char one[1] = {'q'};
    EXPECT_EQ(quci_get(ctx, "wireguard.peer_10.name", one, 1), 0);
    EXPECT_EQ(one[0], '\0');
    // A null buffer is refused when the size claims there is room, but accepted with size 0, where
    // nothing is to be written.
    EXPECT_NE(quci_get(ctx, "wireguard.peer_10.name", nullptr, 8), 0);
    EXPECT_EQ(quci_get(ctx, "wireguard.peer_10.name", nullptr, 0), 0);
}

TEST_F(Api, NullAndOddArgumentsFailQuietly)
{
    // All the failing reads below share this buffer, so the one check for "keep" near the end
    // covers each of them.
    char buf[16] = "keep";
    quci_free(nullptr);
    EXPECT_NE(quci_get(nullptr, "wireguard.global", buf, sizeof buf), 0);
    EXPECT_NE(quci_get(ctx, nullptr, buf, sizeof buf), 0);
    EXPECT_NE(quci_set(ctx, nullptr, "x"), 0);
    EXPECT_NE(quci_set(ctx, "wireguard.global.x", nullptr), 0);
    EXPECT_NE(quci_set(nullptr, "wireguard.global.x", "1"), 0);
    EXPECT_NE(quci_add(ctx, nullptr, "peers"), 0);
    EXPECT_NE(quci_add(ctx, "wireguard.peer_1", nullptr), 0);
    EXPECT_NE(quci_delete(ctx, nullptr), 0);
    EXPECT_NE(quci_commit(ctx, nullptr), 0);
    EXPECT_NE(quci_commit(ctx, ""), 0);
    EXPECT_NE(quci_commit(ctx, "../x"), 0);
    // Counting has no error value: a null, empty or malformed path gives 0, so a loop that runs up
    // to the count does nothing.
    EXPECT_EQ(quci_section_count(ctx, nullptr), 0);
    EXPECT_EQ(quci_section_count(ctx, ""), 0);
    // A count takes the form package.@type. With an index or a section name the path picks one
    // section, and the answer is 0, not 1.
    EXPECT_EQ(quci_section_count(ctx, "wireguard.@peers[0]"), 0);
    EXPECT_EQ(quci_section_count(ctx, "wireguard.peer_10"), 0);
    EXPECT_EQ(quci_section_name(ctx, nullptr, 0), nullptr);
    EXPECT_EQ(quci_section_name(ctx, "wireguard.@peers", -1), nullptr);
    // Three peers exist, so the largest int is far out of range and must give null without any
    // overflow in the index arithmetic.
    EXPECT_EQ(quci_section_name(ctx, "wireguard.@peers", INT_MAX), nullptr);
    EXPECT_EQ(quci_section_name(ctx, "wireguard.@peers[0]", 0), nullptr);
    // INT_MIN has no positive counterpart in an int, so code that negates an index to count from
    // the end must not trip over it.
    EXPECT_NE(quci_get_idx(ctx, "wireguard.@peers", INT_MIN, "name", buf, sizeof buf), 0);
    EXPECT_NE(quci_get_idx(ctx, "wireguard.@peers", 0, "bad.option", buf, sizeof buf), 0);
    EXPECT_NE(quci_set_idx(ctx, "wireguard.@peers", 0, nullptr, "x"), 0);
    // An empty option is refused when setting, although the indexed read takes it as a request for
    // the section type.
    EXPECT_NE(quci_set_idx(ctx, "wireguard.@peers", 0, "", "x"), 0);
    EXPECT_NE(quci_set_idx(ctx, "wireguard.@peers", 7, "name", "x"), 0);
    EXPECT_NE(quci_get_name(ctx, nullptr, "peer_10", "name", buf, sizeof buf), 0);
    EXPECT_NE(quci_get_name(ctx, "wireguard", nullptr, "name", buf, sizeof buf), 0);
    // If the pieces were simply joined, this would become wireguard.peer_10.name, which is a valid
    // path. The section argument has to be checked by itself, before the path is built.
    EXPECT_NE(quci_get_name(ctx, "wireguard", "peer_10.name", nullptr, buf, sizeof buf), 0);
    // The @type[index] form works inside a full path, but the named calls take a plain section
    // name only.
    EXPECT_NE(quci_get_name(ctx, "wireguard", "@peers[0]", "name", buf, sizeof buf), 0);
    EXPECT_NE(quci_set_name(ctx, "wireguard", "peer_10", "a.b", "x"), 0);
    EXPECT_STREQ(buf, "keep");
    // None of the refused calls may have reached the file either.
    EXPECT_EQ(root.read("wireguard"), wireguard_text);
}

TEST_F(Api, IndexedAndNamedCalls)
{
    char buf[64] = "";
    EXPECT_EQ(quci_section_count(ctx, "wireguard.@peers"), 3);
    EXPECT_EQ(quci_section_count(ctx, "wireguard.@groups"), 1);
    // A type with no sections and a package with no file both count as 0, so the count cannot tell
    // the two apart.
    EXPECT_EQ(quci_section_count(ctx, "wireguard.@route_rules"), 0);
    EXPECT_EQ(quci_section_count(ctx, "nosuch.@peers"), 0);
    EXPECT_STREQ(quci_section_name(ctx, "wireguard.@peers", 1), "peer_11");
    // Valid indexes run from 0 to 2 here, so the count itself is the first index to give null.
    EXPECT_EQ(quci_section_name(ctx, "wireguard.@peers", 3), nullptr);
    ASSERT_EQ(quci_get_idx(ctx, "wireguard.@peers", 0, "name", buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "first");
    // A null option asks for the section type, and so does the empty string further down. Index 2
    // is the unnamed section, which can be reached by index without knowing its generated name.
    ASSERT_EQ(quci_get_idx(ctx, "wireguard.@peers", 2, nullptr, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "peers");
    ASSERT_EQ(quci_get_idx(ctx, "wireguard.@groups", 0, "", buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "groups");
    ASSERT_EQ(quci_get_name(ctx, "wireguard", "group_1", "group_name", buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "home");
    ASSERT_EQ(quci_get_name(ctx, "wireguard", "group_1", nullptr, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "groups");
    // peer_11 has no name option in the file, so this creates one; the read through the plain path
    // below shows that both ways reach the same section.
    EXPECT_EQ(quci_set_idx(ctx, "wireguard.@peers", 1, "name", "second"), 0);
    EXPECT_EQ(quci_set_name(ctx, "wireguard", "group_1", "auth_type", "0"), 0);
    EXPECT_EQ(get(ctx, "wireguard.peer_11.name"), "second");
    EXPECT_EQ(get(ctx, "wireguard.group_1.auth_type"), "0");
}

TEST_F(Api, ChangesAreSeenAtOnceAndDroppedWithoutCommit)
{
    EXPECT_EQ(quci_add(ctx, "wireguard.peer_20", "peers"), 0);
    // The apostrophe is the character the file uses for quoting, yet the value must read back
    // unchanged.
    EXPECT_EQ(quci_set(ctx, "wireguard.peer_20.name", "it's new"), 0);
    // Setting a path of two parts creates the section, with the value as its type.
    EXPECT_EQ(quci_set(ctx, "wireguard.route_1", "route_rules"), 0);
    EXPECT_EQ(quci_delete(ctx, "wireguard.peer_10.dns"), 0);
    EXPECT_EQ(quci_delete(ctx, "wireguard.@peers[1]"), 0);
    EXPECT_EQ(get(ctx, "wireguard.peer_20.name"), "it's new");
    EXPECT_EQ(get(ctx, "wireguard.route_1"), "route_rules");
    EXPECT_EQ(get(ctx, "wireguard.peer_10.dns"), "<none>");
    EXPECT_EQ(get(ctx, "wireguard.peer_11"), "<none>");
    // Three peers, plus peer_20, minus peer_11, leaves three: peer_10, the unnamed one and
    // peer_20. New sections go to the end, which is why peer_20 has index 2.
    EXPECT_EQ(quci_section_count(ctx, "wireguard.@peers"), 3);
    EXPECT_STREQ(quci_section_name(ctx, "wireguard.@peers", 2), "peer_20");
    // Releasing the handle without a commit drops the changes. ctx points into the released
    // context from here on, so the rest of the test must use the fresh handle.
    handle.reset();
    EXPECT_EQ(root.read("wireguard"), wireguard_text);
    Handle fresh = open_handle();
    EXPECT_EQ(get(fresh.get(), "wireguard.peer_20"), "<none>");
}

TEST_F(Api, SetAndAddRules)
{
    // A section name taken by another type is refused; the same type is kept.
    EXPECT_NE(quci_add(ctx, "wireguard.peer_10", "groups"), 0);
    // Adding a section that exists with the same type succeeds and must not empty it; the name
    // option read next is still there.
    EXPECT_EQ(quci_add(ctx, "wireguard.peer_10", "peers"), 0);
    EXPECT_EQ(get(ctx, "wireguard.peer_10.name"), "first");
    EXPECT_NE(quci_set(ctx, "wireguard.peer_10", "groups"), 0);
    // Options need their section.
    EXPECT_NE(quci_set(ctx, "wireguard.peer_99.name", "x"), 0);
    // An index past the end never creates a section, unlike a set on a two-part path with a new
    // name.
    EXPECT_NE(quci_set(ctx, "wireguard.@peers[5].name", "x"), 0);
    // Bad names and values holding a line end.
    EXPECT_NE(quci_add(ctx, "wireguard.bad-name", "peers"), 0);
    // ok_name is a good name in both calls, so the refusals come from the space in the type and
    // from the third path part.
    EXPECT_NE(quci_add(ctx, "wireguard.ok_name", "bad type"), 0);
    EXPECT_NE(quci_add(ctx, "wireguard.ok_name.opt", "peers"), 0);
    EXPECT_NE(quci_set(ctx, "wireguard.peer_10.name", "two\nlines"), 0);
    EXPECT_NE(quci_set(ctx, "wireguard.peer_10.name", "carriage\rreturn"), 0);
    EXPECT_NE(quci_set(ctx, "wireguard.peer_10.bad-option", "x"), 0);
    // None of the refused sets may have altered the old value, not even in part.
    EXPECT_EQ(get(ctx, "wireguard.peer_10.name"), "first");
    // A list set as an option becomes the option.
    EXPECT_EQ(quci_set(ctx, "wireguard.peer_10.dns", "8.8.8.8"), 0);
    EXPECT_EQ(get(ctx, "wireguard.peer_10.dns"), "8.8.8.8");
    // An empty value removes the option, as a file cannot hold one.
    EXPECT_EQ(quci_set(ctx, "wireguard.peer_10.name", ""), 0);
    EXPECT_EQ(get(ctx, "wireguard.peer_10.name"), "<none>");
    // Clearing an option that was never set succeeds too, so a caller need not look first.
    EXPECT_EQ(quci_set(ctx, "wireguard.peer_10.never_there", ""), 0);
    // Deleting what is missing is no error; a broken path is.
    EXPECT_EQ(quci_delete(ctx, "wireguard.peer_99"), 0);
    EXPECT_EQ(quci_delete(ctx, "wireguard.peer_10.nothing"), 0);
    EXPECT_EQ(quci_delete(ctx, "nosuchpackage.sec"), 0);
    // A bare package and a type without an index name no single section, so they are broken paths
    // and not missing things.
    EXPECT_NE(quci_delete(ctx, "wireguard"), 0);
    EXPECT_NE(quci_delete(ctx, "wireguard.@peers"), 0);
}

TEST_F(Api, SectionNameStaysValidUntilTheNextChange)
{
    // The pointer is borrowed from the context. Reads, counts and even a try at loading another
    // package must leave it valid; a change to the package ends that.
    const char *name = quci_section_name(ctx, "wireguard.@peers", 0);
    char buf[64];
    quci_get(ctx, "wireguard.peer_11.group_id", buf, sizeof buf);
    quci_section_count(ctx, "wireguard.@peers");
    quci_get(ctx, "othepackage.a.b", buf, sizeof buf);
    EXPECT_STREQ(name, "peer_10");
    // The module deletes by the name it was given.
    EXPECT_EQ(quci_delete(ctx, (std::string("wireguard.") + name).c_str()), 0);
    EXPECT_EQ(get(ctx, "wireguard.peer_10"), "<none>");
}

TEST_F(Api, BackwardRemovalLoopThroughIndexes)
{
    std::string text;
    // Each run of four peers has group ids 0, 1, 2 and 3, so a quarter of the 2000, that is 500,
    // belong to group 2.
    for (int number = 0; number < 2000; ++number)
        text += "config peers 'peer_" + std::to_string(number) + "'\n\toption group_id '" +
                std::to_string(number % 4) + "'\n";
    root.write("wireguard", text);
    Handle walker = open_handle();
    quci_context *c = walker.get();
    const int count = quci_section_count(c, "wireguard.@peers");
    ASSERT_EQ(count, 2000);
    // A removal moves every later section down by one index. Walking from the end, the indexes
    // still to be visited stay as they were; a forward walk would skip the section after each one
    // removed.
    for (int index = count - 1; index >= 0; --index) {
        char group[8] = "";
        ASSERT_EQ(quci_get_idx(c, "wireguard.@peers", index, "group_id", group, sizeof group), 0);
        if (std::strcmp(group, "2") == 0) {
            ASSERT_EQ(quci_delete(c, ("wireguard.@peers[" + std::to_string(index) + "]").c_str()), 0);
        }
    }
    ASSERT_EQ(quci_section_count(c, "wireguard.@peers"), 1500);
    for (int index = 0; index < 1500; ++index) {
        // Three of every four peers survive, with remainders 0, 1 and 3. Index 5 is in block 5 / 3
        // = 1, which starts at 4, and 5 % 3 = 2 stands for remainder 3, giving peer_7. The last
        // index, 1499, gives 499 * 4 + 3 = 1999.
        const int number = index / 3 * 4 + (index % 3 == 2 ? 3 : index % 3);
        ASSERT_STREQ(quci_section_name(c, "wireguard.@peers", index), ("peer_" + std::to_string(number)).c_str());
    }
    ASSERT_EQ(quci_commit(c, "wireguard"), 0);
    // A new handle has to load the file, so these checks cover what the commit wrote and not the
    // walker's memory.
    Handle reader = open_handle();
    EXPECT_EQ(quci_section_count(reader.get(), "wireguard.@peers"), 1500);
    EXPECT_STREQ(quci_section_name(reader.get(), "wireguard.@peers", 1499), "peer_1999");
    EXPECT_EQ(get(reader.get(), "wireguard.peer_1998"), "<none>");
}

TEST(ApiMissingPackage, ReadsFailAndASectionMakesTheFile)
{
    // The shared fixture is not used because it would write a package; this root starts with no
    // files.
    quci_test::TempRoot root;
    Handle handle = open_handle();
    quci_context *ctx = handle.get();
    EXPECT_EQ(get(ctx, "network.wgclient"), "<none>");
    EXPECT_EQ(quci_section_count(ctx, "network.@interface"), 0);
    EXPECT_NE(quci_set(ctx, "network.wgclient.proto", "wgclient"), 0);
    // The refused set left nothing to save, so the commit succeeds without creating an empty file.
    EXPECT_EQ(quci_commit(ctx, "network"), 0);
    EXPECT_FALSE(root.exists("network"));
    // The section has to be made before its option: the same option was refused above while the
    // section was missing.
    ASSERT_EQ(quci_set(ctx, "network.wgclient", "interface"), 0);
    ASSERT_EQ(quci_set(ctx, "network.wgclient.proto", "wgclient"), 0);
    EXPECT_EQ(get(ctx, "network.wgclient.proto"), "wgclient");
    ASSERT_EQ(quci_commit(ctx, "network"), 0);
    // The exact bytes fix the layout: a blank line before and after the section, a tab before the
    // option, and quotes round the name and value.
    EXPECT_EQ(root.read("network"), "\nconfig interface 'wgclient'\n\toption proto 'wgclient'\n\n");
    EXPECT_EQ(root.mode("network"), 0600u);
}

TEST(ApiBrokenPackage, NothingReadsAndNothingChanges)
{
    quci_test::TempRoot root;
    // The error is late in the file: the sections before it are not loaded.
    const std::string broken = "config peers 'peer_1'\n\toption name 'x'\n\toption a b c\n";
    // The mode differs from the 0600 a new package gets, so the last check would notice the file
    // being replaced by a newly made one.
    root.write("wireguard", broken, 0644);
    Handle handle = open_handle();
    quci_context *ctx = handle.get();
    testing::internal::CaptureStderr();
    EXPECT_EQ(get(ctx, "wireguard.peer_1.name"), "<none>");
    const std::string said = testing::internal::GetCapturedStderr();
    // The third line gives the option more than a name and a value. The first read triggers the
    // load, so the message has to be captured around it.
    EXPECT_NE(said.find("Parse error (too many arguments) at line 3"), std::string::npos) << said;
    EXPECT_EQ(quci_section_count(ctx, "wireguard.@peers"), 0);
    EXPECT_NE(quci_set(ctx, "wireguard.peer_1.name", "y"), 0);
    EXPECT_NE(quci_add(ctx, "wireguard.peer_2", "peers"), 0);
    // Deleting in a missing package is no error, but here it must fail, since the handle cannot
    // know what the file holds.
    EXPECT_NE(quci_delete(ctx, "wireguard.peer_1"), 0);
    // A commit that went through would replace the user's text with an empty package.
    EXPECT_NE(quci_commit(ctx, "wireguard"), 0);
    EXPECT_EQ(root.read("wireguard"), broken);
    EXPECT_EQ(root.mode("wireguard"), 0644u);
}

TEST(ApiTwoHandles, EachHasItsOwnView)
{
    quci_test::TempRoot root;
    root.write("wireguard", wireguard_text);
    Handle first = open_handle();
    Handle second = open_handle();
    ASSERT_EQ(quci_set(first.get(), "wireguard.global.global_proxy", "1"), 0);
    // This read also makes the second handle load the package before the first one commits.
    // Without it, the second handle might load only afterwards and see the new value.
    EXPECT_EQ(get(second.get(), "wireguard.global.global_proxy"), "0");
    ASSERT_EQ(quci_commit(first.get(), "wireguard"), 0);
    // A handle keeps the view it loaded until its own commit.
    EXPECT_EQ(get(second.get(), "wireguard.global.global_proxy"), "0");
    Handle third = open_handle();
    EXPECT_EQ(get(third.get(), "wireguard.global.global_proxy"), "1");
}

} // namespace
