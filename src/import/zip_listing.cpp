// zip_listing.cpp - a zip's members from its central directory, found
// through the end record the way unzip finds it: the last signature in the
// file's final 64 KiB, with the zip64 records when their locator stands
// before it.
#include <cstdint>
#include <optional>

#include "import/archive_listing.h"

namespace wg::import {
namespace {

constexpr std::uint32_t end_signature = 0x06054b50;
constexpr std::uint32_t zip64_locator_signature = 0x07064b50;
constexpr std::uint32_t zip64_end_signature = 0x06064b50;
constexpr std::uint32_t central_signature = 0x02014b50;

constexpr std::size_t end_size = 22;
constexpr std::size_t zip64_locator_size = 20;
constexpr std::size_t zip64_end_size = 56;
constexpr std::size_t central_size = 46;
constexpr std::size_t longest_comment = 0xffff;

constexpr std::uint16_t flag_encrypted = 0x0001;
constexpr std::uint16_t flag_strong_encryption = 0x0040;

// The Unix mode unzip restores from the upper half of the external attributes.
constexpr std::uint32_t type_bits = 0170000;
constexpr std::uint32_t regular_type = 0100000;
constexpr std::uint32_t folder_type = 0040000;
constexpr std::uint32_t link_type = 0120000;
constexpr std::uint32_t set_id_bits = 06000;

// Little-endian fields of the archive's bytes, each read only when it is
// there.
class Bytes {
public:
    explicit Bytes(std::string_view data) : data_(data) {}
    bool has(std::uint64_t at, std::uint64_t length) const
    {
        return at <= data_.size() && length <= data_.size() - at;
    }
    std::uint64_t field(std::uint64_t at, int width) const
    {
        std::uint64_t value = 0;
        for (int index = width - 1; index >= 0; --index)
            value = value << 8 | static_cast<unsigned char>(data_[at + index]);
        return value;
    }
    std::string_view text(std::uint64_t at, std::uint64_t length) const
    {
        return data_.substr(at, length);
    }
    std::size_t size() const { return data_.size(); }

private:
    std::string_view data_;
};

struct CentralDirectory {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint64_t entries = 0;
};

// The one end record: a second signature in reach would leave the reading
// to the tool's choice.
std::optional<std::uint64_t> find_end_record(const Bytes &bytes)
{
    if (bytes.size() < end_size)
        return std::nullopt;
    const std::uint64_t last = bytes.size() - end_size;
    const std::uint64_t first = last > longest_comment ? last - longest_comment : 0;
    std::optional<std::uint64_t> found;
    for (std::uint64_t at = last + 1; at-- > first;) {
        if (bytes.field(at, 4) != end_signature)
            continue;
        if (found)
            return std::nullopt;
        found = at;
    }
    return found;
}

std::optional<CentralDirectory> zip64_directory(const Bytes &bytes, std::uint64_t locator)
{
    if (bytes.field(locator + 4, 4) != 0 || bytes.field(locator + 16, 4) != 1)
        return std::nullopt;
    const std::uint64_t record = bytes.field(locator + 8, 8);
    if (!bytes.has(record, zip64_end_size) || record + zip64_end_size > locator ||
        bytes.field(record, 4) != zip64_end_signature || bytes.field(record + 16, 4) != 0 ||
        bytes.field(record + 20, 4) != 0 ||
        bytes.field(record + 24, 8) != bytes.field(record + 32, 8))
        return std::nullopt;
    CentralDirectory directory{bytes.field(record + 48, 8), bytes.field(record + 40, 8),
                               bytes.field(record + 32, 8)};
    // The directory ends where the zip64 end record starts.
    if (directory.offset > record || directory.size != record - directory.offset)
        return std::nullopt;
    return directory;
}

std::optional<CentralDirectory> central_directory(const Bytes &bytes)
{
    const std::optional<std::uint64_t> end = find_end_record(bytes);
    if (!end || bytes.field(*end + 4, 2) != 0 || bytes.field(*end + 6, 2) != 0 ||
        bytes.field(*end + 8, 2) != bytes.field(*end + 10, 2) ||
        *end + end_size + bytes.field(*end + 20, 2) != bytes.size())
        return std::nullopt;
    if (*end >= zip64_locator_size &&
        bytes.field(*end - zip64_locator_size, 4) == zip64_locator_signature)
        return zip64_directory(bytes, *end - zip64_locator_size);
    CentralDirectory directory{bytes.field(*end + 16, 4), bytes.field(*end + 12, 4),
                               bytes.field(*end + 10, 2)};
    // No bytes before the archive and none between its parts: where unzip
    // would start guessing, the archive is not read.
    if (directory.offset > *end || directory.size != *end - directory.offset)
        return std::nullopt;
    return directory;
}

ArchiveMember member_of(const Bytes &bytes, std::uint64_t header, std::uint64_t name_length)
{
    ArchiveMember member;
    member.name = std::string(bytes.text(header + central_size, name_length));
    const std::uint16_t flags = static_cast<std::uint16_t>(bytes.field(header + 8, 2));
    member.encrypted = (flags & (flag_encrypted | flag_strong_encryption)) != 0;
    // Whatever system made the archive: a link or device mode in these
    // bits is refused, though unzip honours them only from some systems.
    const std::uint32_t mode = static_cast<std::uint32_t>(bytes.field(header + 38, 4) >> 16);
    const std::uint32_t type = mode & type_bits;
    if (type == link_type)
        member.kind = MemberKind::link;
    else if (type != 0 && type != regular_type && type != folder_type)
        member.kind = MemberKind::special;
    else if (!member.name.empty() && member.name.back() == '/')
        member.kind = MemberKind::folder;
    member.special_mode = (mode & set_id_bits) != 0;
    member.leaves = path_leaves_folder(member.name);
    return member;
}

} // namespace

ArchiveListing read_zip_listing(std::string_view archive)
{
    ArchiveListing listing;
    const Bytes bytes(archive);
    const std::optional<CentralDirectory> directory = central_directory(bytes);
    if (!directory)
        return listing;
    const std::uint64_t end = directory->offset + directory->size;
    std::uint64_t at = directory->offset;
    for (std::uint64_t entry = 0; entry < directory->entries; ++entry) {
        if (at + central_size > end || bytes.field(at, 4) != central_signature)
            return {};
        const std::uint64_t name_length = bytes.field(at + 28, 2);
        const std::uint64_t length =
            central_size + name_length + bytes.field(at + 30, 2) + bytes.field(at + 32, 2);
        if (length > end - at || name_length == 0 || name_length > max_member_name ||
            bytes.field(at + 34, 2) != 0)
            return {};
        listing.members.push_back(member_of(bytes, at, name_length));
        at += length;
    }
    if (at != end)
        return {};
    listing.readable = true;
    return listing;
}

} // namespace wg::import
