// provider_world.cpp - the provider tests' sandbox and helpers.
#include "provider_world.h"

#include <cctype>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <jansson.h>

namespace provider_tests {

// Gives the provider tests a sandbox whose settings lead to a provider fake, and the means to
// change and inspect it. Settings go in through quci, sections are appended as package text, and
// calls run through the sandbox's host, after which the package is read back as option maps.
// call_while_held() joins the two sides: it stops a call at the fake and lists the running
// processes while that call waits, for the line helpers to search.
provider_fake::Answer json_answer(const std::string &body, int status)
{
    return {status, body, "application/json", false};
}

provider_fake::Answer text_answer(const std::string &body, int status)
{
    return {status, body, "text/plain", false};
}

provider_fake::Answer html_error_page()
{
    return {502,
            "<html>\r\n<head><title>502 Bad Gateway</title></head>\r\n<body>\r\n"
            "<center><h1>502 Bad Gateway</h1></center>\r\n</body>\r\n</html>\r\n",
            "text/html", false};
}

// The fake is listening before this body runs, so base_url() already carries its real port. The
// check is an EXPECT because a constructor cannot use ASSERT, which returns a value.
World::World(Sandbox::Options options) : sandbox(options)
{
    EXPECT_TRUE(fake.listening());
    point_settings_at(fake.base_url());
}

// The values stand between single quotes in a shell command, so they must not contain one.
void World::point_settings_at(const std::string &base_url, const std::string &dns)
{
    for (const auto &[option, value] : std::map<std::string, std::string>{
             {"azirevpn_api", base_url}, {"mullvad_api", base_url}, {"mullvad_dns", dns}}) {
        int status = -1;
        sandbox.shell("'" + testing_support::build_path("quci") + "' set wireguard.global." +
                          option + "='" + value + "'",
                      &status);
        EXPECT_EQ(status, 0) << option;
    }
}

void World::append_package(const std::string &text)
{
    // The line break in between keeps the new section on a line of its own even when the file does
    // not end with one.
    sandbox.write("/etc/config/wireguard", sandbox.read("/etc/config/wireguard") + "\n" + text);
}

void World::add_group(int number, const std::string &name, const std::string &group_type,
                      const std::string &auth_type, const Options &extra)
{
    std::string text = "config groups 'group_" + std::to_string(number) + "'\n" +
                       "\toption group_name '" + name + "'\n\toption group_type '" + group_type +
                       "'\n\toption auth_type '" + auth_type + "'\n";
    for (const auto &[option, value] : extra)
        text += "\toption " + option + " '" + value + "'\n";
    append_package(text);
}

void World::add_peer(int number, int group, const std::string &name)
{
    append_package("config peers 'peer_" + std::to_string(number) + "'\n\toption group_id '" +
                   std::to_string(group) + "'\n\toption name '" + name +
                   "'\n\toption end_point '192.0.2.9:51820'\n");
}

Json World::call(const std::string &method, const std::string &params) const
{
    testing_support::HostRun run = sandbox.host({"call", "wg_client", method, "-"}, params);
    EXPECT_EQ(run.exit_code, 0) << method << ": " << run.err;
    EXPECT_TRUE(json_is_object(run.answer.get())) << method << ": " << run.out;
    // An answer that is no JSON has failed the checks above; the empty object lets the caller go
    // on reading fields without a null.
    return run.answer ? std::move(run.answer) : Json(json_object());
}

Options World::group(int number) const
{
    return testing_support::section_options(sandbox, "wireguard.group_" + std::to_string(number));
}

std::vector<Options> World::peers_of(int group) const
{
    std::vector<Options> peers;
    for (const std::string &section :
         testing_support::sections_of_type(sandbox, "wireguard", "peers")) {
        Options options = testing_support::section_options(sandbox, section);
        // A peer without a group_id reads as "", which equals no number, so it is left out.
        if (options["group_id"] == std::to_string(group)) {
            // "wireguard.peer_2001" becomes "peer_2001".
            options["section"] = section.substr(section.find('.') + 1);
            peers.push_back(options);
        }
    }
    return peers;
}

// An absent text leaves its key out, while an empty one is sent as "". Jansson makes no string
// from invalid UTF-8, so such a text would be left out as well.
std::string third_config_params(int group, const std::optional<std::string> &username,
                                const std::optional<std::string> &password)
{
    Json params(json_object());
    json_object_set_new(params.get(), "group_id", json_integer(group));
    if (username)
        json_object_set_new(params.get(), "username", json_stringn(username->data(), username->size()));
    if (password)
        json_object_set_new(params.get(), "password", json_stringn(password->data(), password->size()));
    return testing_support::dump_json(params.get());
}

std::string detail_of(const Json &answer)
{
    json_t *detail = json_object_get(answer.get(), "err_detail");
    return json_is_string(detail) ? json_string_value(detail) : "";
}

// Returns the raw bytes, with a NUL after each argument, or "" when the process is gone.
static std::string read_command_line(const char *pid)
{
    std::string line;
    const int fd = open((std::string("/proc/") + pid + "/cmdline").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return line;
    char buffer[4096];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0)
        line.append(buffer, static_cast<size_t>(got));
    close(fd);
    return line;
}

std::vector<std::string> command_lines()
{
    std::vector<std::string> lines;
    DIR *proc = opendir("/proc");
    if (!proc)
        return lines;
    while (dirent *entry = readdir(proc)) {
        if (!std::isdigit(static_cast<unsigned char>(entry->d_name[0])))
            continue;
        // A process can end between the listing and the read; its file then fails to read
        // (the stream library would throw), and the process held no line worth judging.
        std::string line = read_command_line(entry->d_name);
        // The NUL after the last argument turns into a blank too, so even a bare "curl" reads
        // "curl ", which curl_among() relies on.
        for (char &c : line)
            if (c == '\0')
                c = ' ';
        // Kernel threads and zombies have an empty command line.
        if (!line.empty())
            lines.push_back(line);
    }
    closedir(proc);
    return lines;
}

HeldCall call_while_held(World &world, const std::string &held_path, const std::string &method,
                         const std::string &params)
{
    HeldCall held;
    // Set before the call starts, or its request could slip through unheld.
    world.fake.hold(held_path);
    {
        // Joined however this block is left, so a failed look never ends the test binary.
        std::jthread call([&] { held.answer = world.call(method, params); });
        // Declared after the thread and so destroyed before it: the fake lets the request go
        // first, then the thread is joined. The other way round the join would wait for a call
        // that nobody releases.
        struct Release {
            World &world;
            ~Release() { world.fake.release(); }
        } release{world};
        held.held = world.fake.wait_until_held(20000);
        if (held.held)
            held.command_lines = command_lines();
    }
    // The thread has been joined by now, so the answer it wrote is complete and can be read
    // without a lock.
    return held;
}

std::vector<std::string> lines_holding(const std::vector<std::string> &lines,
                                       const std::vector<std::string> &texts)
{
    std::vector<std::string> holding;
    for (const std::string &line : lines)
        for (const std::string &text : texts)
            if (line.find(text) != std::string::npos) {
                holding.push_back(line);
                // A line holding several of the texts is listed once.
                break;
            }
    return holding;
}

// Looks for "curl " at the very start, so a program run by its full path, or curl named as another
// program's argument, does not count.
bool curl_among(const std::vector<std::string> &lines)
{
    for (const std::string &line : lines)
        if (line.rfind("curl ", 0) == 0)
            return true;
    return false;
}

std::string url_encoded(const std::string &value)
{
    std::string encoded;
    // Going by unsigned char keeps isalnum() defined and the hex at two digits for bytes above
    // 127. "a/b c" becomes "a%2Fb+c", and a two-byte UTF-8 letter becomes two such groups.
    for (unsigned char c : value) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            encoded.push_back(static_cast<char>(c));
        } else if (c == ' ') {
            encoded.push_back('+');
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            encoded += hex;
        }
    }
    return encoded;
}

} // namespace provider_tests
