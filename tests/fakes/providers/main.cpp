// main.cpp - the provider fake as a program, for the demo: answers the
// AzireVPN and Mullvad paths from fixture files on 127.0.0.1 and logs each
// request, until it is stopped or the process that started it ends.
// Usage: provider-fake FIXTURE_DIR PORT_FILE [LOG_FILE]
//   PROVIDER_FAKE_LIFE=0 lifts the time limit (the web demo serves for as
//   long as its user likes; its server's end still ends the fake).
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/prctl.h>

#include "provider_fake.h"

namespace {

// A demo that is stuck or killed never leaves the fake behind for long.
constexpr int longest_life_seconds = 600;

bool read_file(const std::string &path, std::string &content)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::stringstream text;
    text << in.rdbuf();
    content = text.str();
    return true;
}

bool answer_from(provider_fake::ProviderFake &fake, const std::string &path,
                 const std::string &file, const char *content_type)
{
    provider_fake::Answer answer;
    answer.content_type = content_type;
    if (!read_file(file, answer.body)) {
        std::fprintf(stderr, "provider-fake: cannot read %s\n", file.c_str());
        return false;
    }
    fake.set_answer(path, answer);
    return true;
}

// Written under a temporary name and renamed: whoever waits for the file
// never reads half a number.
bool publish_port(const std::string &port_file, int port)
{
    const std::string temp = port_file + ".new";
    {
        std::ofstream out(temp);
        out << port << "\n";
        if (!out.good())
            return false;
    }
    return std::rename(temp.c_str(), port_file.c_str()) == 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: provider-fake FIXTURE_DIR PORT_FILE [LOG_FILE]\n");
        return 2;
    }
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP})
        sigaddset(&stop_signals, signal_number);
    // Blocked before any thread starts, so only sigtimedwait below takes them.
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    prctl(PR_SET_PDEATHSIG, SIGTERM);

    const std::string fixtures = argv[1];
    provider_fake::ProviderFake fake;
    if (!fake.listening()) {
        std::fprintf(stderr, "provider-fake: cannot listen on 127.0.0.1\n");
        return 1;
    }
    if (argc == 4)
        fake.log_to(argv[3]);
    const bool answers =
        answer_from(fake, "/v2/locations", fixtures + "/azirevpn-locations.json", "application/json") &&
        answer_from(fake, "/v2/ip", fixtures + "/azirevpn-ip.json", "application/json") &&
        answer_from(fake, "/public/relays/wireguard/v1/", fixtures + "/mullvad-relays.json",
                    "application/json") &&
        answer_from(fake, "/wg/", fixtures + "/mullvad-wg.txt", "text/plain");
    if (!answers || !publish_port(argv[2], fake.port()))
        return 1;

    const char *life_setting = std::getenv("PROVIDER_FAKE_LIFE");
    if (life_setting && std::string(life_setting) == "0") {
        int stopped = 0;
        sigwait(&stop_signals, &stopped);
        return 0;
    }
    timespec life{longest_life_seconds, 0};
    sigtimedwait(&stop_signals, nullptr, &life);
    return 0;
}
