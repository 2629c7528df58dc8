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

std::optional<std::string> fetch(const CurlRequest &request)
{
    // -q first: no curlrc of the host's user adds options (a trace file
    // would hold the form fields).
    std::vector<std::string> argv = {"curl", "-q", request.flags, "--connect-timeout", "60",
                                     "-m", "20"};
    if (request.fail_on_http_error)
        argv.push_back("--fail");
    argv.insert(argv.end(), {"-K", "-"});
    common::CommandResult run = common::run_command(argv, curl_config(request), curl_guard_ms,
                                    max_answer_bytes + 1);
    if (run.status != 0 || run.timed_out || run.output.size() > max_answer_bytes)
        return std::nullopt;
    return std::move(run.output);
}

} // namespace wg::providers
