// The archive listing readers on bytes: what they take from a zip's
// central directory and a tar's headers, and every layout they refuse to
// read because the unpacking tools could read it otherwise.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "import/archive_builder.h"
#include "import/archive_listing.h"

using namespace import_testing;
using wg::import::ArchiveKind;
using wg::import::ArchiveListing;
using wg::import::MemberKind;

namespace {

// Shorthand for a regular file member. The mode may include the set-id bits, as in 04755.
Member file(const std::string &name, const std::string &content = "x", int mode = 0600)
{
    return {name, content, MemberType::file, mode};
}

// "name:kind" of every member, "unreadable" for a listing not read.
std::string summary(const ArchiveListing &listing)
{
    if (!listing.readable)
        return "unreadable";
    std::string text;
    for (const wg::import::ArchiveMember &member : listing.members) {
        // The cast below indexes this array, so its order has to follow the values of MemberKind.
        const char *kinds[] = {"file", "folder", "link", "special"};
        text += (text.empty() ? "" : " ") + member.name + ":" + kinds[static_cast<int>(member.kind)];
        // The marks are appended in a fixed order, leaves before set-id before encrypted, and the
        // expected texts depend on it.
        if (member.leaves)
            text += ",leaves";
        if (member.special_mode)
            text += ",set-id";
        if (member.encrypted)
            text += ",encrypted";
    }
    return text;
}

// Works on a copy, so one archive can serve several cases. All four bytes from `at` on must lie
// inside the string.
std::string set_le32(std::string bytes, std::size_t at, std::uint32_t value)
{
    for (int byte = 0; byte < 4; ++byte)
        bytes[at + byte] = static_cast<char>(value >> (8 * byte) & 0xff);
    return bytes;
}

std::uint32_t le32_at(const std::string &bytes, std::size_t at)
{
    std::uint32_t value = 0;
    // Starts at the highest byte and shifts it up; the cast keeps bytes above 0x7f from being
    // sign-extended into the result.
    for (int byte = 3; byte >= 0; --byte)
        value = value << 8 | static_cast<unsigned char>(bytes[at + byte]);
    return value;
}

// A zip64 end record and locator between the directory and the end record.
std::string with_zip64_end(const std::string &zip, std::uint64_t entries)
{
    // 22 is the size of an end record without a comment, so zip must not have one.
    const std::size_t end = zip.size() - 22;
    // The end record holds the offset of the central directory at byte 16.
    const std::size_t directory = le32_at(zip, end + 16);
    std::string record = "PK\6\6";
    auto put = [&](std::string &out, std::uint64_t value, int width) {
        for (int byte = 0; byte < width; ++byte)
            out.push_back(static_cast<char>(value >> (8 * byte) & 0xff));
    };
    // The record's size field leaves out the signature and itself: the fields that follow add up
    // to 2 + 2 + 4 + 4 + 4 * 8 = 44 bytes.
    put(record, 44, 8);
    put(record, 45, 2);
    put(record, 45, 2);
    put(record, 0, 4);
    put(record, 0, 4);
    // The count comes from the caller, so that it can contradict the one in the ordinary end
    // record, which stays as it was.
    put(record, entries, 8);
    put(record, entries, 8);
    // The directory reaches up to the old end record, so the distance between the two is its size.
    put(record, end - directory, 8);
    put(record, directory, 8);
    std::string locator = "PK\6\7";
    put(locator, 0, 4);
    // The zip64 record is inserted where the end record used to start, so that position is its
    // offset.
    put(locator, end, 8);
    put(locator, 1, 4);
    std::string eocd = zip.substr(end);
    return zip.substr(0, end) + record + locator + eocd;
}

} // namespace

TEST(ZipListing, TheCentralDirectoryAsUnzipFindsIt)
{
    const std::string plain = zip_of({file("a.conf"), {"d", "", MemberType::folder, 0755},
                                      {"l", "/etc", MemberType::symlink, 0777}, file("s", "x", 04755)});
    // The last two bytes of the end record are the comment length. They become 5, to match
    // "hello"; the explicit size 2 is needed because the literal contains a NUL.
    const std::string commented = plain.substr(0, plain.size() - 2) + std::string("\5\0", 2) + "hello";
    // Byte 14 from the end is where the two 16-bit member counts begin, so 0x00050005 claims 5
    // members in both while plain has 4. A path is marked as leaving for a ".." step even where it
    // would end inside, as in e/../f, and backslashes count as separators too.
    struct Case {
        const char *what;
        std::string bytes;
        const char *listing;
    } cases[] = {
        {"members of each kind", plain, "a.conf:file d/:folder l:link s:file,set-id"},
        {"a comment after the end record", commented, "a.conf:file d/:folder l:link s:file,set-id"},
        {"DOS attributes only", zip_of_raw({{"A.CONF", "x", 0, 0x20, 0}}), "A.CONF:file"},
        {"encrypted", zip_of_raw({{"a.conf", "x", 3, 0100600u << 16, 1}}), "a.conf:file,encrypted"},
        {"a FIFO", zip_of_raw({{"p", "", 3, 0010600u << 16, 0}}), "p:special"},
        {"paths that leave", zip_of({file("../a"), file("/b"), file("c\\..\\..\\d"), file("e/../f")}),
         "../a:file,leaves /b:file,leaves c\\..\\..\\d:file,leaves e/../f:file,leaves"},
        {"zip64 end records", with_zip64_end(zip_of({file("a.conf")}), 1), "a.conf:file"},
        {"zip64 end records that disagree", with_zip64_end(zip_of({file("a.conf")}), 2), "unreadable"},
        // unzip would start guessing where the archive begins.
        {"bytes before the archive", "MZ" + plain, "unreadable"},
        {"a second end record in reach", plain + plain.substr(plain.size() - 22), "unreadable"},
        {"an end record that counts one more member",
         set_le32(plain, plain.size() - 14, 0x00050005), "unreadable"},
        {"no end record", plain.substr(0, plain.size() - 22), "unreadable"},
        {"an empty name", zip_of_raw({{"", "x", 3, 0100600u << 16, 0}}), "unreadable"},
        {"a name longer than any upload's", zip_of({file(std::string(1025, 'n'))}), "unreadable"},
        {"nothing", "", "unreadable"},
    };
    // The readers take the bytes directly, with no file or unpacking tool involved.
    for (const Case &c : cases)
        EXPECT_EQ(summary(wg::import::read_zip_listing(c.bytes)), c.listing) << c.what;
}

TEST(TarListing, HeadersAsBothTarsReadThem)
{
    // The bytes with their first header changed at `at`, its checksum made right again.
    const auto changed = [](std::string bytes, std::size_t at, const std::string &text) {
        // The text overwrites as many bytes as it has, so the header keeps its length and later
        // fields stay in place.
        bytes.replace(at, text.size(), text);
        // Without a new checksum a case could be refused for the wrong sum instead of for the
        // field it is about. Only the first 512 bytes count, since the member data is not part of
        // it.
        std::memset(&bytes[148], ' ', 8);
        unsigned sum = 0;
        for (std::size_t index = 0; index < 512; ++index)
            sum += static_cast<unsigned char>(bytes[index]);
        char checksum[8];
        std::snprintf(checksum, sizeof checksum, "%06o", sum);
        std::memcpy(&bytes[148], checksum, 7);
        return bytes;
    };
    const std::string one_file = tar_of({file("a.conf")});
    // 200 bytes exceed the 100 of the name field, so tar_member puts a long name entry first: a
    // 512-byte header and 201 bytes padded to 512. The first 1024 bytes of its result are
    // therefore that entry alone, with no member behind it.
    const std::string long_name = std::string(200, 'n');
    // The offsets are header fields: 124 is the size, 156 the type and 345 the POSIX prefix, which
    // is joined to the name with a slash. The size "00000000001x" puts a letter where the closing
    // NUL was, and "\x80" sets the bit that marks a binary size. Offset 512 in the pax case is the
    // start of the first record, where "99" overwrites the length and the space after it.
    struct Case {
        const char *what;
        std::string bytes;
        std::string listing;
    } cases[] = {
        {"GNU headers of each kind",
         tar_of({file("a.conf"), {"d", "", MemberType::folder, 0755}, {"h", "a.conf", MemberType::hardlink, 0600},
                 {"c", "", MemberType::chardev, 0600}, file("s", "x", 02755)}),
         "a.conf:file d:folder h:link c:special s:file,set-id"},
        {"a GNU long name", tar_of({file(long_name)}), long_name + ":file"},
        {"a pax path", pax_header({{"mtime", "1.5"}, {"path", "p.conf"}}) + tar_member(file("x")) + tar_end(),
         "p.conf:file"},
        {"no end blocks", tar_member(file("a.conf")), "a.conf:file"},
        {"a POSIX prefix that leaves",
         changed(tar_header(file("a.conf"), 1, "posix"), 345, "..") + std::string(512, 'x') + tar_end(),
         "../a.conf:file,leaves"},
        {"data after the end", tar_of({file("a.conf")}) + "x", "unreadable"},
        {"a second long name", tar_member(file(long_name)).substr(0, 1024) + tar_member(file(long_name)),
         "unreadable"},
        {"a long name that names nothing", tar_member(file(long_name)).substr(0, 1024) + tar_end(),
         "unreadable"},
        {"a global pax path", changed(pax_header({{"path", "g"}}), 156, "g") + tar_of({file("a")}),
         "unreadable"},
        {"a sparse file", pax_header({{"GNU.sparse.map", "0,1"}}) + tar_of({file("a")}), "unreadable"},
        {"a pax record out of form", pax_header({{"path", "a"}}).replace(512, 2, "99") + tar_of({file("a")}),
         "unreadable"},
        {"a size field with garbage", changed(one_file, 124, "00000000001x"), "unreadable"},
        {"a base-256 size", changed(one_file, 124, "\x80"), "unreadable"},
        {"a folder that carries data",
         tar_header({"d", "", MemberType::folder, 0755}, 512) + std::string(512, 'x') + tar_end(),
         "unreadable"},
        {"an unknown type", tar_header(file("a"), 0, "gnu", 'S') + tar_end(), "unreadable"},
        {"an old-style folder", tar_of({file("old/", "")}), "unreadable"},
        {"a header of no tar", std::string(512, 'x'), "unreadable"},
        {"a part of a block", std::string(100, '\0'), "unreadable"},
    };
    // The description is printed on failure, since the bytes themselves would be unreadable.
    for (const Case &c : cases)
        EXPECT_EQ(summary(wg::import::read_tar_listing(c.bytes)), c.listing) << c.what;
}

TEST(ArchiveListing, TheFirstRuleAMemberBreaksIsTheAnswer)
{
    // A readable listing without members breaks no rule, so it gives a baseline for the members
    // added below.
    ArchiveListing listing{true, {}};
    EXPECT_FALSE(wg::import::listing_refusal(listing, ArchiveKind::tar));
    // 3 << 20 is 3 MiB, which is accepted for a single member.
    listing.members.push_back({"a.conf", MemberKind::file, false, false, false, 3 << 20});
    EXPECT_FALSE(wg::import::listing_refusal(listing, ArchiveKind::tar));
    // This member is smaller than the one just accepted, so the refusal must come from the sum, 3
    // + 2 = 5 MiB.
    listing.members.push_back({"b.conf", MemberKind::file, false, false, false, 2 << 20});
    EXPECT_EQ(wg::import::listing_refusal(listing, ArchiveKind::tar)->reason, "archive too large");
    // The sizes are still over the limit, yet the link is reported: its rule comes before the
    // size, even though the member was added last.
    listing.members.push_back({"c", MemberKind::link, false, false, false, 0});
    EXPECT_EQ(wg::import::listing_refusal(listing, ArchiveKind::tar)->reason, "the archive holds a link");
    // An unreadable listing outranks everything its members say. The kind is switched to zip here
    // because the reason names the format.
    listing.readable = false;
    EXPECT_EQ(wg::import::listing_refusal(listing, ArchiveKind::zip)->reason, "not a readable zip");
}
