// curl_request.cpp - building curl's config for a request and running it.
#include "providers/curl_request.h"

#include "common/child_process.h"

namespace wg::providers {
namespace {

// curl's own limits ("--connect-timeout 60 -m 20") end every request; the
// process limit only guards against a curl that hangs past them.
constexpr int curl_guard_ms = 25000;

// A config value between double quotes: curl reads back \\, \", \n, \r,
// \t and \v, and takes every other byte as it stands.
std::string config_quoted(std::string_view value)
{
    std::string quoted = "\"";
    for (char c : value) {
        switch (c) {
        case '\\': quoted += "\\\\"; break;
        case '"': quoted += "\\\""; break;
        case '\n': quoted += "\\n"; break;
        case '\r': quoted += "\\r"; break;
        case '\t': quoted += "\\t"; break;
        case '\v': quoted += "\\v"; break;
        default: quoted.push_back(c);
        }
    }
    quoted += "\"";
    return quoted;
}

void add_line(std::string &config, std::string_view option, std::string_view value)
{
    config.append(option);
    config += " = ";
    config += config_quoted(value);
    config.push_back('\n');
}

// What curl's exit status says went wrong, in words.
std::string failure_of(int status)
{
    switch (status) {
    case 5:
    case 6:
    case 7: return "could not be reached";
    case 28: return "did not answer in time";
    case 18:
    case 52:
    case 55:
    case 56: return "broke off its answer";
    case 22: return "answered with an HTTP error";
    case 35:
    case 51:
    case 53:
    case 54:
    case 58:
    case 59:
    case 60:
    case 77:
    case 83:
    case 90:
    case 91: return "could not be reached securely (its certificate or TLS failed)";
    case 127: return "could not be asked: the curl tool is missing";
    default: break;
    }
    return "could not be asked (curl ended with status " + std::to_string(status) + ")";
}

} // namespace

std::string curl_config(const CurlRequest &request)
{
    std::string config;
    add_line(config, "url", request.url);
    // "name=value": the name holds neither "=" nor "@", so curl takes the
    // value after the first "=" whole, whatever it holds.
    for (const FormField &field : request.form)
        add_line(config, field.url_encoded ? "data-urlencode" : "data",
                 field.name + "=" + field.value);
    return config;
}

Fetched fetch(const CurlRequest &request)
{
    // -q first: no curlrc of the host's user adds options (a trace file
    // would hold the form fields).
    std::vector<std::string> argv = {"curl", "-q", request.flags, "--connect-timeout", "60",
                                     "-m", "20"};
    if (request.fail_on_http_error)
        argv.push_back("--fail");
    argv.insert(argv.end(), {"-K", "-"});
    common::CommandResult run = common::run_command(argv, curl_config(request), curl_guard_ms,
                                    max_answer_bytes, common::ChildErrors::discarded,
                                    common::OutputBound::kill_child);
    Fetched fetched;
    if (run.timed_out)
        fetched.failure = "did not answer in time";
    else if (run.overflowed)
        fetched.failure = "answered more than " + std::to_string(max_answer_bytes >> 20) + " MiB";
    else if (run.status != 0)
        fetched.failure = failure_of(run.status);
    else
        fetched.answer = std::move(run.output);
    return fetched;
}

} // namespace wg::providers
