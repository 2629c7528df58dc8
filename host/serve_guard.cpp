// serve_guard.cpp - reading Host and Origin and comparing them.
#include "serve_guard.h"

#include <algorithm>

namespace host {
namespace {

struct Authority {
    std::string host;  // lower case; an IPv6 address without its brackets
    int port = -1;     // -1 when none is given
};

bool is_name_char(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
}

bool is_ipv6_char(char c)
{
    return (c >= 'a' && c <= 'f') || (c >= '0' && c <= '9') || c == ':' || c == '.';
}

bool parse_port(std::string_view text, int &port)
{
    // Five digits at most keep stoi within int: 99999 still parses and then fails the range test
    // below. Signs and spaces are refused here.
    if (text.empty() || text.size() > 5 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    port = std::stoi(std::string(text));
    return port <= 65535;
}

// NAME[:PORT] or [IPV6][:PORT]; a name's one trailing dot is dropped.
bool parse_authority(std::string_view text, Authority &authority)
{
    // The views below point into this copy, so it must outlive them. Lowering comes first because
    // the character tests accept lower case only.
    const std::string lowered = lower_case(text);
    std::string_view rest = lowered;
    std::string_view host;
    if (!rest.empty() && rest.front() == '[') {
        const std::size_t close = rest.find(']');
        if (close == std::string::npos)
            return false;
        // "[fd00::5]:8443" gives the host fd00::5 and leaves ":8443" in rest.
        host = rest.substr(1, close - 1);
        rest.remove_prefix(close + 1);
        if (host.empty() || !std::all_of(host.begin(), host.end(), is_ipv6_char))
            return false;
    } else {
        const std::size_t colon = rest.find(':');
        host = rest.substr(0, colon);
        // Without a colon the host is the whole text and rest becomes empty.
        rest.remove_prefix(colon == std::string::npos ? rest.size() : colon);
        if (!host.empty() && host.back() == '.')
            host.remove_suffix(1);
        // An IPv6 address without brackets fails: "fd00::5" splits into the host fd00 and the rest
        // "::5", whose port ":5" is not a number.
        if (host.empty() || !std::all_of(host.begin(), host.end(), is_name_char))
            return false;
    }
    authority.host = std::string(host);
    if (rest.empty())
        return true;
    // What follows the host must be a full port, so "router:" is refused for its empty one.
    return rest.front() == ':' && parse_port(rest.substr(1), authority.port);
}

int effective_port(const Authority &authority, bool tls)
{
    return authority.port >= 0 ? authority.port : (tls ? 443 : 80);
}

} // namespace

bool host_is_own(const char *host, const std::string &reached_address, const OwnNames &own,
                 std::string &why)
{
    Authority authority;
    if (!host || !parse_authority(host, authority)) {
        why = host ? "the Host \"" + loggable(host) + "\" is not a host name" : "no Host was sent";
        return false;
    }
    // The port is not compared here. An empty reached_address matches nothing, since
    // parse_authority refuses an empty host.
    const bool named = authority.host == lower_case(reached_address) ||
                       std::find(own.names.begin(), own.names.end(), authority.host) !=
                           own.names.end();
    if (!named)
        why = "the Host \"" + loggable(host) + "\" is none of this router's names";
    return named;
}

bool origin_is_own(const char *origin, const char *host, const OwnNames &own, std::string &why)
{
    if (!origin)
        return true;
    const std::string_view scheme = own.tls ? "https://" : "http://";
    const std::string lowered = lower_case(origin);
    Authority from, to;
    // The order matters: the scheme is cut off only once it is known to be there, and host is
    // parsed only when it is not null. An Origin of "null" fails at the scheme.
    const bool same = lowered.rfind(scheme, 0) == 0 && host &&
                      parse_authority(std::string_view(lowered).substr(scheme.size()), from) &&
                      parse_authority(host, to) && from.host == to.host &&
                      effective_port(from, own.tls) == effective_port(to, own.tls);
    if (!same)
        why = "the Origin \"" + loggable(origin) + "\" is not this router's page";
    return same;
}

bool is_json_content_type(const char *content_type)
{
    if (!content_type)
        return false;
    std::string_view media = content_type;
    // Without a semicolon find gives npos, and substr keeps the whole text.
    media = media.substr(0, media.find(';'));
    while (!media.empty() && (media.back() == ' ' || media.back() == '\t'))
        media.remove_suffix(1);
    return lower_case(media) == "application/json";
}

std::string lower_case(std::string_view text)
{
    std::string lowered(text);
    // Only A to Z change, whatever the locale; bytes outside ASCII stay as they are.
    for (char &c : lowered) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return lowered;
}

std::string loggable(std::string_view text)
{
    std::string shown;
    // A quote becomes '?' because callers put the value between quotes, and a line break does too,
    // so that a header cannot begin a log line of its own.
    for (char c : text.substr(0, 80))
        shown.push_back(c >= 0x20 && c < 0x7f && c != '"' ? c : '?');
    return shown;
}

} // namespace host
