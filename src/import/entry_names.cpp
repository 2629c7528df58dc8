// entry_names.cpp - rules for uploaded file names and the peer names they
// give.
#include "import/entry_names.h"

#include "common/utf8.h"
#include "frame/quoting.h"
#include "frame/text_checks.h"
#include "package/layout.h"

namespace wg::import {
namespace {

// Judges whether a file name can be used in paths, command lines and JSON answers, and derives the
// names that import files and peers get. The caller's name and the names found in the upload
// folder have separate checks, but both measure the upload path in escaped form. The other
// functions only build new strings and touch no file.
constexpr std::size_t path_buffer = 256;
constexpr std::size_t command_buffer = 512;
constexpr std::size_t peer_name_width = 128;

std::string upload_path_of(std::string_view name)
{
    return std::string(layout::upload_dir) + "/" + std::string(name);
}

} // namespace

bool is_usable_filename(std::string_view name)
{
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos)
        return false;
    const std::string path = upload_path_of(name);
    // The extra 1 is the terminating NUL: after the 15 bytes of "/tmp/wg_upload/" a name may have
    // up to 240 bytes.
    return path.size() + 1 <= path_buffer && escaped_fits(path, command_buffer) &&
           escaped_fits(name, command_buffer);
}

Verdict name_refusal(std::string_view name)
{
    if (holds_control_character(name))
        return Refusal{"the name holds a control character"};
    if (!common::is_utf8(name))
        return Refusal{"the name is not UTF-8 text"};
    if (!escaped_fits(upload_path_of(name), command_buffer))
        return Refusal{"the name is too long"};
    return std::nullopt;
}

std::string shown_name(std::string_view name)
{
    return common::mend_utf8(name, "?");
}

std::string readable_name(std::string_view name)
{
    if (common::is_utf8(name))
        return std::string(name);
    std::string decoded;
    for (unsigned char byte : name) {
        if (byte < 0x80) {
            decoded.push_back(static_cast<char>(byte));
        } else if (byte < 0xA0) {
            decoded += "\xEF\xBF\xBD";
        } else {
            // A byte from 0xA0 up equals its code point and takes two UTF-8 bytes: 0xE9 becomes
            // 0xC3 0xA9.
            decoded.push_back(static_cast<char>(0xC0 | byte >> 6));
            decoded.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
        }
    }
    return decoded;
}

std::string numbered_name(std::string_view name, int number)
{
    std::size_t dot = name.find_last_of('.');
    // A leading dot starts no extension, so ".conf" with 2 gives ".conf (2)"; a name without a dot
    // also gets the number at its end.
    if (dot == std::string_view::npos || dot == 0)
        dot = name.size();
    return std::string(name.substr(0, dot)) + " (" + std::to_string(number) + ")" +
           std::string(name.substr(dot));
}

std::optional<std::string> peer_name_of(std::string_view file_name)
{
    std::size_t end = file_name.find(".conf");
    if (end == std::string_view::npos)
        end = file_name.find(".txt");
    if (end == std::string_view::npos)
        return std::nullopt;
    std::string_view name = file_name.substr(0, end);
    if (name.size() >= peer_name_width) {
        std::size_t cut = peer_name_width - 1;
        // name[cut] is the first byte dropped. While it continues a character, cut moves back: a
        // two-byte character at 126 and 127 lowers cut from 127 to 126.
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
            --cut;
        name = name.substr(0, cut);
    }
    return std::string(name);
}

} // namespace wg::import
