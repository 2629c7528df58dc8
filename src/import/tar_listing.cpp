// tar_listing.cpp - a tar's members from its 512-byte headers: POSIX ustar
// and GNU headers with their long names and pax records. Only what GNU tar
// and BusyBox tar read alike is read; the rest makes the archive
// unreadable (a pax size, sparse files, base-256 numbers, an unknown type,
// a bad checksum, anything after the end).
#include <cstdint>
#include <optional>

#include "import/archive_listing.h"

namespace wg::import {
namespace {

constexpr std::size_t block = 512;

struct Field {
    std::size_t at, width;
};
constexpr Field name_field{0, 100};
constexpr Field mode_field{100, 8};
constexpr Field size_field{124, 12};
constexpr Field checksum_field{148, 8};
constexpr std::size_t type_at = 156;
constexpr Field magic_field{257, 8};
constexpr Field prefix_field{345, 155};

constexpr std::string_view posix_magic("ustar\0" "00", 8);
constexpr std::string_view gnu_magic("ustar  \0", 8);

constexpr std::uint32_t set_id_bits = 06000;

std::string_view field_of(std::string_view header, Field field)
{
    return header.substr(field.at, field.width);
}

// The text of a NUL-padded field.
std::string_view text_of(std::string_view field)
{
    return field.substr(0, field.find('\0'));
}

// An octal number as both tools write it: blanks before, digits, then NUL
// or blank to the end of the field. Base-256 numbers are not read.
std::optional<std::uint64_t> octal_of(std::string_view field)
{
    std::size_t at = field.find_first_not_of(' ');
    if (at == std::string_view::npos)
        return std::nullopt;
    std::uint64_t value = 0;
    const std::size_t digits_from = at;
    for (; at < field.size() && field[at] >= '0' && field[at] <= '7'; ++at) {
        if (value >> 60)
            return std::nullopt;
        value = value * 8 + static_cast<std::uint64_t>(field[at] - '0');
    }
    if (at == digits_from)
        return std::nullopt;
    for (; at < field.size(); ++at)
        if (field[at] != '\0' && field[at] != ' ')
            return std::nullopt;
    return value;
}

bool checksum_holds(std::string_view header)
{
    const std::optional<std::uint64_t> stated = octal_of(field_of(header, checksum_field));
    if (!stated)
        return false;
    std::uint64_t sum = 0;
    for (std::size_t at = 0; at < block; ++at) {
        const bool in_field = at >= checksum_field.at && at < checksum_field.at + checksum_field.width;
        sum += in_field ? ' ' : static_cast<unsigned char>(header[at]);
    }
    return sum == *stated;
}

bool all_zero(std::string_view bytes)
{
    return bytes.find_first_not_of('\0') == std::string_view::npos;
}

// Names given before the member they belong to.
struct PendingNames {
    std::optional<std::string> long_name;  // GNU 'L'
    std::optional<std::string> pax_path;   // pax "path"
    bool any() const { return long_name || pax_path; }
};

// pax records: "LENGTH key=value\n", LENGTH counting the whole record.
// False for a record out of form or a key that changes how the archive is
// laid out (size, sparse maps), which the two tools do not read alike.
bool read_pax_records(std::string_view data, bool global, PendingNames &pending)
{
    while (!data.empty() && !all_zero(data)) {
        const std::size_t blank = data.find(' ');
        if (blank == std::string_view::npos || blank == 0 || blank > 20)
            return false;
        std::uint64_t length = 0;
        for (char c : data.substr(0, blank)) {
            if (c < '0' || c > '9')
                return false;
            length = length * 10 + static_cast<std::uint64_t>(c - '0');
        }
        if (length <= blank + 1 || length > data.size() || data[length - 1] != '\n')
            return false;
        const std::string_view record = data.substr(blank + 1, length - blank - 2);
        const std::size_t equals = record.find('=');
        if (equals == std::string_view::npos || equals == 0)
            return false;
        const std::string_view key = record.substr(0, equals);
        if (key == "size" || key.substr(0, 11) == "GNU.sparse.")
            return false;
        if (key == "path") {
            if (global || pending.any())
                return false;
            pending.pax_path = std::string(record.substr(equals + 1));
        }
        data.remove_prefix(length);
    }
    return true;
}

enum class Step { member, names, end, unreadable };

struct Header {
    Step step = Step::unreadable;
    std::uint64_t data_bytes = 0;
};

Step member_kind(char type, ArchiveMember &member)
{
    switch (type) {
    case '0':
    case '\0':
        member.kind = MemberKind::file;
        // An old-style folder: the tools differ on it.
        return !member.name.empty() && member.name.back() == '/' ? Step::unreadable : Step::member;
    case '5': member.kind = MemberKind::folder; return Step::member;
    case '1':
    case '2': member.kind = MemberKind::link; return Step::member;
    case '3':
    case '4':
    case '6': member.kind = MemberKind::special; return Step::member;
    default: return Step::unreadable;
    }
}

// One header and what follows it: a member, or names for the next.
Header read_header(std::string_view header, std::string_view data_after, PendingNames &pending,
                   std::vector<ArchiveMember> &members)
{
    Header read;
    if (all_zero(header)) {
        // The end: GNU tar stops here, BusyBox reads on; nothing may follow.
        read.step = all_zero(data_after) ? Step::end : Step::unreadable;
        return read;
    }
    const std::string_view magic = field_of(header, magic_field);
    const std::optional<std::uint64_t> size = octal_of(field_of(header, size_field));
    const std::optional<std::uint64_t> mode = octal_of(field_of(header, mode_field));
    if ((magic != posix_magic && magic != gnu_magic) || !checksum_holds(header) || !size || !mode)
        return read;
    read.data_bytes = *size;
    const std::uint64_t padded = (*size + block - 1) / block * block;
    if (padded > data_after.size())
        return read;
    const std::string_view data = data_after.substr(0, *size);
    const char type = header[type_at];

    if (type == 'L' || type == 'K' || type == 'x' || type == 'g') {
        if (type == 'L') {
            if (pending.any())
                return read;
            pending.long_name = std::string(text_of(data));
        } else if ((type == 'x' || type == 'g') && !read_pax_records(data, type == 'g', pending)) {
            return read;
        }
        if (pending.long_name && pending.long_name->size() > max_member_name)
            return read;
        read.step = Step::names;
        return read;
    }

    ArchiveMember member;
    const std::string_view short_name = text_of(field_of(header, name_field));
    const std::string_view prefix = text_of(field_of(header, prefix_field));
    const std::string joined = prefix.empty() ? std::string(short_name)
                                              : std::string(prefix) + "/" + std::string(short_name);
    member.name = pending.long_name   ? *pending.long_name
                  : pending.pax_path  ? *pending.pax_path
                  : magic == posix_magic ? joined
                                         : std::string(short_name);
    // Whichever name a tool takes, none may leave the folder.
    member.leaves = path_leaves_folder(member.name) || path_leaves_folder(short_name) ||
                    path_leaves_folder(joined);
    member.special_mode = (*mode & set_id_bits) != 0;
    pending = PendingNames{};
    read.step = member_kind(type, member);
    // Only a regular file carries data.
    if (member.name.empty() || member.name.size() > max_member_name ||
        (member.kind != MemberKind::file && *size != 0))
        read.step = Step::unreadable;
    if (read.step != Step::member)
        return read;
    member.size = member.kind == MemberKind::file ? *size : 0;
    members.push_back(std::move(member));
    return read;
}

} // namespace

ArchiveListing read_tar_listing(std::string_view archive)
{
    ArchiveListing listing;
    PendingNames pending;
    std::size_t at = 0;
    while (at < archive.size()) {
        if (archive.size() - at < block)
            return {};
        const Header header = read_header(archive.substr(at, block), archive.substr(at + block),
                                          pending, listing.members);
        if (header.step == Step::end)
            break;
        if (header.step == Step::unreadable)
            return {};
        at += block + (header.data_bytes + block - 1) / block * block;
    }
    // Names that no member took.
    if (pending.any())
        return {};
    listing.readable = true;
    return listing;
}

} // namespace wg::import
