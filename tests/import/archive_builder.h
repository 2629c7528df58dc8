// archive_builder.h - zip and tar archives built byte by byte in the test,
// with members no archiver makes from a plain folder: links, devices,
// set-uid modes, "../" paths, names in a legacy code page, headers that
// lie. Zip members are stored (not compressed); tar headers are GNU or
// POSIX ustar, with GNU long names and pax records where asked.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace import_testing {

enum class MemberType { file, folder, symlink, hardlink, chardev, fifo };

struct Member {
    std::string name;     // the bytes the archive stores
    std::string content;  // a file's data; a link's target
    MemberType type = MemberType::file;
    int mode = 0600;
};

// Members of a zip as Unix's zip writes them ("made by" Unix, the mode in
// the upper half of the external attributes).
std::string zip_of(const std::vector<Member> &members);

// One stored zip member with every field the tests turn: the system that
// made it (0 DOS/Windows, 2 VMS, 3 Unix), the external attributes, the
// general purpose flags (0x0800: the name is UTF-8).
struct RawZipMember {
    std::string name;
    std::string content;
    int system = 3;
    std::uint32_t external_attributes = 0100600u << 16;
    std::uint16_t flags = 0;
};
std::string zip_of_raw(const std::vector<RawZipMember> &members);

// The 512-byte header of one tar member, its checksum right; `magic` is
// "gnu" ("ustar  \0") or "posix" ("ustar\0" "00"). typeflag '\0' takes
// the member's type.
std::string tar_header(const Member &member, std::uint64_t size, const std::string &magic = "gnu",
                       char typeflag = '\0');
// A header and its data padded to whole blocks; a GNU long name ('L')
// first when the name does not fit the header.
std::string tar_member(const Member &member);
// A pax extended header ('x') holding the records "key=value".
std::string pax_header(const std::vector<std::pair<std::string, std::string>> &records);
// The end of an archive: two zero blocks.
std::string tar_end();
std::string tar_of(const std::vector<Member> &members);

} // namespace import_testing
