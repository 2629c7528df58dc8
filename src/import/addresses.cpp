// addresses.cpp - splitting a file's addresses into the peer's IPv4 and
// IPv6 address.
#include "import/addresses.h"

#include <vector>

#include "frame/text_checks.h"

namespace wg::import {
namespace {

std::vector<std::string_view> address_pieces(std::string_view text)
{
    std::vector<std::string_view> pieces;
    for (std::size_t start = 0; start <= text.size();) {
        std::size_t comma = text.find(',', start);
        if (comma == std::string_view::npos)
            comma = text.size();
        std::string_view piece = without_blanks(text.substr(start, comma - start));
        if (!piece.empty())
            pieces.push_back(piece);
        start = comma + 1;
    }
    return pieces;
}

// Stores one address in its family's slot; a second of the same family
// has nowhere to go: the peer keeps one address of each.
Verdict place_address(std::string_view address, InterfaceAddresses &addresses)
{
    const bool is_v6 = address.find(':') != std::string_view::npos;
    std::string &slot = is_v6 ? addresses.v6 : addresses.v4;
    const std::size_t width = is_v6 ? address_v6_width : address_v4_width;
    if (!slot.empty())
        return Refusal{is_v6 ? "two IPv6 addresses" : "two IPv4 addresses"};
    if (address.size() + 1 > width)
        return Refusal{is_v6 ? "the IPv6 address is too long" : "the IPv4 address is too long"};
    slot = address;
    return std::nullopt;
}

} // namespace

InterfaceAddresses split_addresses(std::string_view address_text)
{
    InterfaceAddresses addresses;
    const std::vector<std::string_view> pieces = address_pieces(address_text);
    if (pieces.empty())
        addresses.refusal = Refusal{"no address in the Address lines"};
    else if (pieces.size() > 2)
        addresses.refusal = Refusal{"more than two addresses"};
    for (std::size_t i = 0; i < pieces.size() && !addresses.refusal; ++i)
        addresses.refusal = place_address(pieces[i], addresses);
    if (addresses.refusal) {
        addresses.v4.clear();
        addresses.v6.clear();
    }
    return addresses;
}

} // namespace wg::import
