// entry_names.h - the names an import meets: the uploaded file's name from
// the caller, the names found in the upload directory, and the peer name a
// file name gives.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "frame/refusal.h"

namespace wg::import {

// The caller's `filename`: a plain name (no "/", not "." or "..") whose path
// "/tmp/wg_upload/NAME" fits its 256-byte buffer and whose quoted forms fit
// a 512-byte command line whole. A name is never used cut.
bool is_usable_filename(std::string_view name);

// Why a name found in the upload directory cannot become a peer's file:
// a control character (UCI text cannot carry it), bytes that are not UTF-8
// (no JSON answer can carry them), a quoted path that does not fit. None
// when the name is fine.
Verdict name_refusal(std::string_view name);

// The name as a JSON answer can carry it: bytes that are not UTF-8 text
// shown as "?".
std::string shown_name(std::string_view name);

// A name an archive member may land under: UTF-8 as it is; a name in a
// legacy code page (unzip turns the DOS code page of a Windows zip into
// ISO-8859-1, and a tar keeps whatever bytes it was given) decoded as
// ISO-8859-1, its C1 control bytes shown as U+FFFD.
std::string readable_name(std::string_view name);

// "stem (N).ext": the name a second, third... file of one name is given,
// the number before the last extension ("dup.conf" -> "dup (2).conf").
std::string numbered_name(std::string_view name, int number);

// The file name up to its first ".conf" or, without one, its first ".txt",
// at most 127 bytes and never cut inside a character; nullopt when the
// name holds neither.
std::optional<std::string> peer_name_of(std::string_view file_name);

} // namespace wg::import
