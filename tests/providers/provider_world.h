// provider_world.h - a sandbox router whose provider settings point at a
// provider fake of its own, with the helpers the provider tests share.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "provider_fake.h"
#include "support/package_view.h"
#include "support/sandbox.h"

namespace provider_tests {

using testing_support::Json;
using testing_support::Options;
using testing_support::Sandbox;

using testing_support::fixture;

provider_fake::Answer json_answer(const std::string &body, int status = 200);
provider_fake::Answer text_answer(const std::string &body, int status = 200);
provider_fake::Answer html_error_page();  // what a proxy in front answers: 502

struct World {
    explicit World(Sandbox::Options options = {});

    // The three provider settings: both APIs at base_url, and the DNS server.
    void point_settings_at(const std::string &base_url, const std::string &dns = "10.64.0.1");
    // Appends a section's text to the package file.
    void append_package(const std::string &text);
    // "config groups 'group_N'" with the given name, types and extra options.
    void add_group(int number, const std::string &name, const std::string &group_type,
                   const std::string &auth_type, const Options &extra = {});
    void add_peer(int number, int group, const std::string &name);

    // `rpc-host call wg_client METHOD -` with the params on its standard
    // input, as a caller hands them over: never in a command line.
    Json call(const std::string &method, const std::string &params) const;

    Options group(int number) const;
    // The group's peers in package order, each with its section name as "section".
    std::vector<Options> peers_of(int group) const;

    Sandbox sandbox;
    provider_fake::ProviderFake fake;
};

// The params of a get_third_config call; absent texts are left out.
std::string third_config_params(int group, const std::optional<std::string> &username,
                                const std::optional<std::string> &password = std::nullopt);

using testing_support::err_code;
// The cause in words beside the error, "" when there is none.
std::string detail_of(const Json &answer);

// The command lines of the running processes (argv joined by blanks).
std::vector<std::string> command_lines();

// A call made while the fake holds its request to one path, with the
// command lines of all processes taken meanwhile (curl among them).
struct HeldCall {
    Json answer;
    bool held = false;  // the request came and waited
    std::vector<std::string> command_lines;
};
HeldCall call_while_held(World &world, const std::string &held_path, const std::string &method,
                         const std::string &params);

// The lines that hold any of the texts.
std::vector<std::string> lines_holding(const std::vector<std::string> &lines,
                                       const std::vector<std::string> &texts);
bool curl_among(const std::vector<std::string> &lines);

// The form encoding curl gives a value: a blank as "+", all else but
// letters, digits and "-._~" as %XX.
std::string url_encoded(const std::string &value);

} // namespace provider_tests
