// entry_names.cpp - rules for uploaded file names and the peer names they
// give.
#include "import/entry_names.h"

#include "frame/quoting.h"
#include "frame/text_checks.h"
#include "store/layout.h"

namespace wg::import {
namespace {

constexpr std::size_t path_buffer = 256;
constexpr std::size_t command_buffer = 512;
constexpr std::size_t peer_name_width = 128;

std::string upload_path_of(std::string_view name)
{
    return std::string(layout::upload_dir) + "/" + std::string(name);
}

// Length of the UTF-8 character starting at text[at], or 0 when the bytes
// there are not one (stray continuation, overlong form, surrogate, beyond
// U+10FFFF, cut short).
std::size_t utf8_length(std::string_view text, std::size_t at)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80)
        return 1;
    std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (length == 0 || lead > 0xF4 || at + length > text.size())
        return 0;
    for (std::size_t i = 1; i < length; ++i)
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
    const unsigned char second = byte(at + 1);
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second >= 0xA0) ||
        (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second >= 0x90))
        return 0;
    return length;
}

bool is_utf8(std::string_view text)
{
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = utf8_length(text, at);
        if (length == 0)
            return false;
        at += length;
    }
    return true;
}

} // namespace

bool is_usable_filename(std::string_view name)
{
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos)
        return false;
    const std::string path = upload_path_of(name);
    return path.size() + 1 <= path_buffer && escaped_fits(path, command_buffer) &&
           escaped_fits(name, command_buffer);
}

std::string name_refusal(std::string_view name)
{
    if (holds_control_character(name))
        return "the name holds a control character";
    if (!is_utf8(name))
        return "the name is not UTF-8 text";
    if (!escaped_fits(upload_path_of(name), command_buffer))
        return "the name is too long";
    return {};
}

std::string shown_name(std::string_view name)
{
    std::string shown;
    for (std::size_t at = 0; at < name.size();) {
        const std::size_t length = utf8_length(name, at);
        if (length == 0) {
            shown.push_back('?');
            ++at;
        } else {
            shown.append(name.substr(at, length));
            at += length;
        }
    }
    return shown;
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
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
            --cut;
        name = name.substr(0, cut);
    }
    return std::string(name);
}

} // namespace wg::import
