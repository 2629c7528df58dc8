// endpoint.cpp - splitting an end point into host and port.
#include "tunnel/endpoint.h"

namespace wg {
namespace {

constexpr std::size_t host_width = 127;
constexpr std::size_t port_width = 7;

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The first blank-delimited word of text, at most port_width characters.
std::string first_word(std::string_view text)
{
    std::size_t begin = 0;
    while (begin < text.size() && is_blank(text[begin]))
        ++begin;
    std::size_t end = begin;
    while (end < text.size() && !is_blank(text[end]) && end - begin < port_width)
        ++end;
    return std::string(text.substr(begin, end - begin));
}

Endpoint split_bracketed(std::string_view end_point)
{
    Endpoint split;
    const std::size_t close = end_point.find(']');
    if (close == std::string_view::npos)
        return split;
    split.host = std::string(end_point.substr(1, std::min(close - 1, host_width)));
    // Only an end point that goes on with "]:" has a port.
    if (end_point.substr(close, 2) == "]:")
        split.port = std::string(end_point.substr(close + 2, port_width));
    return split;
}

Endpoint split_host_port(std::string_view end_point)
{
    Endpoint split;
    const std::size_t colon = end_point.find(':');
    const std::size_t host_length = std::min(colon, end_point.size());
    // An end point that starts with ':' has no host, and then no port.
    if (host_length == 0)
        return split;
    split.host = std::string(end_point.substr(0, std::min(host_length, host_width)));
    if (host_length <= host_width && colon != std::string_view::npos)
        split.port = first_word(end_point.substr(colon + 1));
    return split;
}

} // namespace

Endpoint split_endpoint(std::string_view end_point)
{
    if (!end_point.empty() && end_point.front() == '[')
        return split_bracketed(end_point);
    return split_host_port(end_point);
}

} // namespace wg
