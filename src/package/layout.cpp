// layout.cpp - names and paths of the wireguard package.
#include "package/layout.h"

#include "frame/numbers.h"

namespace wg::layout {

// Builds the names and dotted paths that address sections and options, and takes numbers back out
// of section names. option_path() extends the result of section_path(), and section_number() reads
// what section_number_text() cuts out.
std::string group_section(int number) { return std::string(group_prefix) + std::to_string(number); }
std::string peer_section(int number) { return std::string(peer_prefix) + std::to_string(number); }
std::string rule_section(int number) { return std::string(rule_prefix) + std::to_string(number); }

std::string section_path(std::string_view section)
{
    std::string path = package;
    path.push_back('.');
    path.append(section);
    return path;
}

std::string option_path(std::string_view section, std::string_view option)
{
    std::string path = section_path(section);
    path.push_back('.');
    path.append(option);
    return path;
}

std::string provider_peer_name(std::string_view first, std::string_view second)
{
    constexpr std::size_t name_width = 64;
    std::string name(first);
    name.push_back('_');
    name.append(second);
    // A 40-byte and a 30-byte part make 71 bytes with the underscore and are cut to 63.
    if (name.size() >= name_width)
        name.resize(name_width - 1);
    return name;
}

std::string section_number_text(std::string_view section, std::string_view prefix)
{
    if (section.substr(0, prefix.size()) != prefix)
        return {};
    // "peer_123456" with the prefix "peer_" gives "12345"; a name equal to its prefix gives an
    // empty text.
    return std::string(section.substr(prefix.size(), 5));
}

int section_number(std::string_view section, std::string_view prefix)
{
    return read_number(section_number_text(section, prefix));
}

} // namespace wg::layout
