// archive_builder.cpp - writing zip and tar bytes.
#include "import/archive_builder.h"

#include <cstdio>
#include <cstring>

namespace import_testing {
namespace {

// Tar headers and member data both occupy whole blocks of this size.
constexpr std::size_t block = 512;

// Appends the low `width` bytes of value, lowest first: 0x04034b50 in 4 bytes becomes "PK\3\4".
// Higher bytes are dropped without notice, and width must not exceed 8, the size of the value.
void put_le(std::string &out, std::uint64_t value, int width)
{
    for (int byte = 0; byte < width; ++byte)
        out.push_back(static_cast<char>(value >> (8 * byte) & 0xff));
}

// The CRC-32 that zip stores, computed bit by bit without a table. It starts from all ones and is
// inverted at the end, so empty data gives 0.
std::uint32_t crc32_of(const std::string &data)
{
    std::uint32_t crc = 0xffffffffu;
    // Bytes are taken as unsigned; a negative char would be sign-extended and disturb the upper
    // bits of the crc.
    for (unsigned char c : data) {
        crc ^= c;
        for (int bit = 0; bit < 8; ++bit)
            crc = crc & 1 ? (crc >> 1) ^ 0xedb88320u : crc >> 1;
    }
    return ~crc;
}

// Joins the Unix file type bits with the permissions. A symlink gets 0777 whatever its mode says,
// and a hard link is written as a regular file.
std::uint32_t unix_mode(const Member &member)
{
    switch (member.type) {
    case MemberType::folder: return 0040000u | static_cast<std::uint32_t>(member.mode);
    case MemberType::symlink: return 0120777u;
    case MemberType::chardev: return 0020000u | static_cast<std::uint32_t>(member.mode);
    case MemberType::fifo: return 0010000u | static_cast<std::uint32_t>(member.mode);
    case MemberType::file:
    case MemberType::hardlink: break;
    }
    return 0100000u | static_cast<std::uint32_t>(member.mode);
}

// Writes width - 1 zero-padded octal digits and a NUL: 1 in a field of 12 becomes "00000000001". A
// value with more digits would lose its lowest ones, so it has to fit the field.
void put_octal(std::string &header, std::size_t at, std::size_t width, std::uint64_t value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%0*llo", static_cast<int>(width - 1),
                  static_cast<unsigned long long>(value));
    std::memcpy(&header[at], text, width - 1);
    header[at + width - 1] = '\0';
}

char typeflag_of(MemberType type)
{
    switch (type) {
    case MemberType::folder: return '5';
    case MemberType::symlink: return '2';
    case MemberType::hardlink: return '1';
    case MemberType::chardev: return '3';
    case MemberType::fifo: return '6';
    case MemberType::file: break;
    }
    return '0';
}

// Rounds the size up to a multiple of the block: 1 byte becomes 512, 512 stays 512, and empty data
// gets no block.
std::string padded(std::string data)
{
    data.resize((data.size() + block - 1) / block * block, '\0');
    return data;
}

} // namespace

std::string zip_of_raw(const std::vector<RawZipMember> &members)
{
    // Both parts grow in the same loop: archive takes each local header and its data, central the
    // matching directory record, which is appended once all members are written.
    std::string archive, central;
    for (const RawZipMember &member : members) {
        const std::uint32_t crc = crc32_of(member.content);
        // Taken before the local header is added, since the directory record must point at the
        // header's first byte.
        const std::uint64_t offset = archive.size();
        put_le(archive, 0x04034b50, 4);
        put_le(archive, 20, 2);
        put_le(archive, member.flags, 2);
        put_le(archive, 0, 2);       // stored
        put_le(archive, 0x6000, 2);  // 12:00
        put_le(archive, 0x58a1, 2);  // 2024-05-01
        put_le(archive, crc, 4);
        // Compressed and plain size are the same because the data is stored.
        put_le(archive, member.content.size(), 4);
        put_le(archive, member.content.size(), 4);
        put_le(archive, member.name.size(), 2);
        put_le(archive, 0, 2);
        archive += member.name + member.content;

        put_le(central, 0x02014b50, 4);
        // The upper byte names the system that made the member, the lower the format version:
        // system 3 gives 0x0314. Readers use the system to interpret the external attributes.
        put_le(central, static_cast<std::uint64_t>(member.system) << 8 | 20, 2);
        put_le(central, 20, 2);
        put_le(central, member.flags, 2);
        put_le(central, 0, 2);
        put_le(central, 0x6000, 2);
        put_le(central, 0x58a1, 2);
        put_le(central, crc, 4);
        put_le(central, member.content.size(), 4);
        put_le(central, member.content.size(), 4);
        put_le(central, member.name.size(), 2);
        // Four empty fields: extra length, comment length, disk number and internal attributes.
        put_le(central, 0, 2);
        put_le(central, 0, 2);
        put_le(central, 0, 2);
        put_le(central, 0, 2);
        put_le(central, member.external_attributes, 4);
        put_le(central, offset, 4);
        central += member.name;
    }
    // Must be read before central is appended, or it would point past the directory.
    const std::uint64_t central_offset = archive.size();
    archive += central;
    put_le(archive, 0x06054b50, 4);
    put_le(archive, 0, 2);
    put_le(archive, 0, 2);
    // The member count appears twice, for this disk and for the whole archive. The end record has
    // no comment, so it is exactly 22 bytes long.
    put_le(archive, members.size(), 2);
    put_le(archive, members.size(), 2);
    put_le(archive, central.size(), 4);
    put_le(archive, central_offset, 4);
    put_le(archive, 0, 2);
    return archive;
}

std::string zip_of(const std::vector<Member> &members)
{
    std::vector<RawZipMember> raw;
    // A folder is marked by a slash after its name as well as by its mode. A symlink's target is
    // stored as its data.
    for (const Member &member : members)
        raw.push_back({member.name + (member.type == MemberType::folder ? "/" : ""),
                       member.content, 3, unix_mode(member) << 16, 0});
    return zip_of_raw(raw);
}

// The size is passed apart from the member, so a header can claim data that the member does not
// have.
std::string tar_header(const Member &member, std::uint64_t size, const std::string &magic,
                       char typeflag)
{
    std::string header(block, '\0');
    // A name of exactly 100 bytes fills the field with no NUL; a longer one is cut here.
    std::memcpy(&header[0], member.name.data(), std::min<std::size_t>(member.name.size(), 100));
    put_octal(header, 100, 8, static_cast<std::uint64_t>(member.mode));
    put_octal(header, 108, 8, 0);
    put_octal(header, 116, 8, 0);
    put_octal(header, 124, 12, size);
    put_octal(header, 136, 12, 1714564800);
    header[156] = typeflag ? typeflag : typeflag_of(member.type);
    if (member.type == MemberType::symlink || member.type == MemberType::hardlink)
        std::memcpy(&header[157], member.content.data(), std::min<std::size_t>(member.content.size(), 100));
    // The literal is split so that "\0" is not read together with the zeros after it as one octal
    // escape. Any magic but "posix" gives the GNU form.
    std::memcpy(&header[257], magic == "posix" ? "ustar\0" "00" : "ustar  \0", 8);
    if (member.type == MemberType::chardev) {
        put_octal(header, 329, 8, 1);
        put_octal(header, 337, 8, 3);
    }
    // The checksum is defined over the header with its own field full of spaces, so this comes
    // after all other fields are set.
    std::memset(&header[148], ' ', 8);
    unsigned sum = 0;
    for (unsigned char c : header)
        sum += c;
    char checksum[8];
    std::snprintf(checksum, sizeof checksum, "%06o", sum);
    // Six digits and a NUL replace seven of the spaces; the eighth stays.
    std::memcpy(&header[148], checksum, 7);
    return header;
}

std::string tar_member(const Member &member)
{
    std::string out;
    // The full name and its NUL go ahead as the data of an 'L' entry. The member's own header
    // follows with only the first 100 bytes.
    if (member.name.size() > 100) {
        const Member long_name{"././@LongLink", "", MemberType::file, 0644};
        out += tar_header(long_name, member.name.size() + 1, "gnu", 'L') + padded(member.name + '\0');
    }
    // Only regular files carry data blocks; a link keeps its target in the header and has size 0.
    const bool has_data = member.type == MemberType::file;
    out += tar_header(member, has_data ? member.content.size() : 0);
    if (has_data)
        out += padded(member.content);
    return out;
}

std::string pax_header(const std::vector<std::pair<std::string, std::string>> &records)
{
    std::string data;
    for (const auto &[key, value] : records) {
        const std::string body = " " + key + "=" + value + "\n";
        // A record's length includes its own digits, so it is raised until both sides agree. For
        // path=a the body has 8 bytes, and 9 fits at once: "9 path=a\n". A body of 9 bytes needs
        // 11, because the number itself takes two digits.
        std::size_t length = body.size() + 1;
        while (std::to_string(length).size() + body.size() != length)
            ++length;
        data += std::to_string(length) + body;
    }
    const Member pax{"PaxHeaders/x", "", MemberType::file, 0644};
    // Type 'x' applies to the member that follows, so this result goes directly before that
    // member's bytes.
    return tar_header(pax, data.size(), "posix", 'x') + padded(data);
}

std::string tar_end() { return std::string(2 * block, '\0'); }

std::string tar_of(const std::vector<Member> &members)
{
    std::string archive;
    for (const Member &member : members)
        archive += tar_member(member);
    return archive + tar_end();
}

} // namespace import_testing
