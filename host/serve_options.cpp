// serve_options.cpp - reading the serve command line, and the page's
// folder relative to the binary.
#include "serve_options.h"

#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "serve_guard.h"

namespace host {
namespace {

// Reads the serve command line into ServeOptions and finds the page's folder from the running
// binary's own path. parse_serve_options walks name and value pairs, checks listen addresses and
// host names as it meets them, and checks the TLS pair once all are read. On a failure error holds
// the reason, and options may already hold the values read before it.
bool parse_listen(const std::string &text, ServeOptions &options)
{
    // The last colon splits, so "[::1]:8080" gives "[::1]" and "8080"; an empty side, as in
    // ":8080" or "host:", is refused.
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size())
        return false;
    std::string address = text.substr(0, colon);
    // The resolver takes an IPv6 address without its brackets: "[::1]" becomes "::1".
    if (address.size() > 2 && address.front() == '[' && address.back() == ']')
        address = address.substr(1, address.size() - 2);
    const std::string port = text.substr(colon + 1);
    // Five digits at most keep atoi within int; 99999 passes here and is refused by the range
    // check.
    if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const int number = std::atoi(port.c_str());
    if (number > 65535)
        return false;
    options.address = address;
    options.port = number;
    return true;
}

// A DNS name or an address as a browser puts it in Host: letters, digits,
// "-", "." and, for IPv6 in brackets, ":".
bool is_host_name(const std::string &name)
{
    if (name.empty() || name.size() > 253)
        return false;
    for (char c : name) {
        // Capitals fail here, so the caller lowers the name first.
        const bool plain = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == ':' || c == '[' || c == ']';
        if (!plain)
            return false;
    }
    return true;
}

bool is_directory(const std::string &path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

bool parse_serve_options(const std::vector<std::string> &args, ServeOptions &options,
                         std::string &error)
{
    // Every option takes one value, hence the step of two.
    for (std::size_t i = 0; i < args.size(); i += 2) {
        const std::string &name = args[i];
        if (i + 1 >= args.size()) {
            error = name + " needs a value";
            return false;
        }
        const std::string &value = args[i + 1];
        if (name == "--listen") {
            if (!parse_listen(value, options)) {
                error = "--listen takes ADDR:PORT, not '" + value + "'";
                return false;
            }
        } else if (name == "--web") {
            options.web_dir = value;
        } else if (name == "--allow-host") {
            const std::string host_name = lower_case(value);
            if (!is_host_name(host_name)) {
                error = "--allow-host takes a host name, not '" + value + "'";
                return false;
            }
            // Repeats add up here, while for the other options the last one wins.
            options.allowed_hosts.push_back(host_name);
        } else if (name == "--tls-cert") {
            options.tls_cert = value;
        } else if (name == "--tls-key") {
            options.tls_key = value;
        } else {
            error = "unknown option '" + name + "'";
            return false;
        }
    }
    // True when exactly one of the two is empty.
    if (options.tls_cert.empty() != options.tls_key.empty()) {
        error = "--tls-cert and --tls-key go together";
        return false;
    }
    return true;
}

std::string find_web_dir(std::string &error)
{
    char binary[PATH_MAX];
    // readlink writes no terminating zero, so the string is built from the returned length.
    const ssize_t length = ::readlink("/proc/self/exe", binary, sizeof binary - 1);
    if (length <= 0) {
        error = "the running binary cannot be found; give the page's folder with --web DIR";
        return "";
    }
    const std::string path(binary, static_cast<std::size_t>(length));
    // For "/usr/bin/rpc-host" the folder is "/usr/bin" and the second candidate
    // "/usr/bin/../share/wg_client/www".
    const std::string folder = path.substr(0, path.find_last_of('/'));
    const std::string beside = folder + "/www";
    const std::string installed = folder + "/../share/wg_client/www";
    for (const std::string &candidate : {beside, installed}) {
        if (is_directory(candidate))
            return candidate;
    }
    error = "the page is neither in " + beside + " nor in " + installed +
            "; give its folder with --web DIR";
    return "";
}

} // namespace host
