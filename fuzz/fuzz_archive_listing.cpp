// fuzz_archive_listing.cpp - the zip and tar listing readers on any bytes:
// an archive that cannot be read gives no member, every member read has a
// name within the bound, and a listing with a link, a device, set-uid modes
// or a path leaving the folder is never let through to be unpacked.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_fail.h"
#include "import/archive_listing.h"

namespace {

using wg::import::ArchiveKind;
using wg::import::ArchiveListing;
using wg::import::MemberKind;

[[noreturn]] void fail(const std::string &what) { fuzz::fail("archive listing: " + what); }

void check(const ArchiveListing &listing, ArchiveKind kind)
{
    if (!listing.readable && !listing.members.empty())
        fail("members of an archive that was not read");
    bool must_refuse = !listing.readable || listing.members.size() > wg::import::max_archive_members;
    for (const wg::import::ArchiveMember &member : listing.members) {
        if (member.name.empty() || member.name.size() > wg::import::max_member_name)
            fail("a member name out of bounds");
        if (wg::import::path_leaves_folder(member.name) && !member.leaves)
            fail("a leaving path not marked");
        if (member.kind != MemberKind::file && member.size != 0)
            fail("bytes counted for what is no file");
        must_refuse = must_refuse || member.kind == MemberKind::link ||
                      member.kind == MemberKind::special || member.special_mode ||
                      member.encrypted || member.leaves;
    }
    const wg::Verdict refusal = wg::import::listing_refusal(listing, kind);
    if (must_refuse && !refusal)
        fail("a listing let through that holds what may never be made");
    if (refusal && refusal->reason.empty())
        fail("a refusal without a reason");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    check(wg::import::read_zip_listing(bytes), ArchiveKind::zip);
    check(wg::import::read_tar_listing(bytes), ArchiveKind::tar);
    return 0;
}
