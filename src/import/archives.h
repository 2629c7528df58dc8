// archives.h - unpacking an uploaded zip or tar archive. The archive is
// moved into a private work folder under a fixed name, its listing is read
// and judged first, and the tool (unzip or tar) unpacks it only when every
// member is a regular file or a folder that stays inside; what it unpacked
// to is then moved into the upload folder under readable names of its own.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "frame/refusal.h"
#include "import/archive_listing.h"
#include "import/import_dirs.h"

namespace wg::import {

// The fixed name the archive goes by in the work folder: the only name a
// tool is ever handed, so no uploaded name is read as a pattern or an option.
std::string private_archive_name(ArchiveKind kind);

// Unpacks work/private_archive_name(kind) into work/"members". The refusal
// says why the archive was not unpacked (it then counts as unpassed whole):
// its listing (not readable, encrypted, too many members, links, devices,
// set-uid modes, paths leaving the folder), more than
// max_archive_bytes (the tool is killed as soon as it passes them), a tool
// that failed, or members that unpacked to fewer files than they are.
Verdict unpack_archive(const WorkFolder &work, ArchiveKind kind);

// Moves what unpack_archive made into the upload folder: every file of a
// zip with its folders flattened, the top-level files and folders of a tar
// as they are; each under its readable name, numbered when the name is
// taken. Answers the names that could not be moved, with why.
std::vector<std::pair<std::string, Refusal>> move_unpacked(const WorkFolder &work, ArchiveKind kind,
                                                           int upload);

} // namespace wg::import
