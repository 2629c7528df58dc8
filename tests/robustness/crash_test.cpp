// crash_test.cpp - writers killed at a random moment on a package of 5000
// peers (3 MB), as a power cut would stop them. After every kill the
// package must read, and hold exactly the state before the call or the
// state the whole call leaves; and a later call must still work (no lock or
// temp file of the killed one stands in its way).
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <cstdio>
#include <random>
#include <set>
#include <sys/stat.h>
#include <thread>

#include "robustness/killed_host.h"
#include "robustness/robust_root.h"
#include "support/generated_package.h"
#include "support/sandbox.h"

namespace robustness {
namespace {

using Clock = std::chrono::steady_clock;
using testing_support::Sandbox;

constexpr int kills_per_writer = 10;
constexpr auto time_per_writer = std::chrono::seconds(15);

struct Writer {
    const char *method;
    const char *params;
};

const char *const peer_values =
    "\"address_v4\":\"10.9.0.2/32\",\"private_key\":\"mHvLuqeJBixbsS8gr6wYPb3aoajQGl3Db2bt3V9jcHk=\","
    "\"end_point\":\"vpn.example.net:51820\",\"allowed_ips\":\"0.0.0.0/0\","
    "\"public_key\":\"yAnz5TF+lXXJte14tji3zlMNq+hd2rYUIgJBgB3fBmk=\",\"presharedkey_enable\":false";

std::vector<Writer> writers()
{
    static const std::string edit_peer =
        std::string("{\"group_id\":1,\"peer_id\":2500,\"name\":\"edited\",") + peer_values + "}";
    static const std::string new_peer =
        std::string("{\"group_id\":1,\"name\":\"laptop\",") + peer_values + "}";
    return {
        {"set_group", R"({"group_id":3,"group_name":"Renamed"})"},
        {"set_proxy", R"({"enable":true})"},
        {"set_config", edit_peer.c_str()},
        {"remove_config", R"({"group_id":10,"peer_id":1010})"},
        {"clear_config_list", R"({"group_id":7})"},
        {"remove_group", R"({"group_id":8})"},
        {"set_setting", R"({"group_id":1,"peer_id":77,"default_metric":30,"mtu":1400})"},
        {"set_route", R"({"group_id":1,"peer_id":5,"route_flag":4,"rule_id":5,"dest":"10.200.0.0/16","gateway":"10.64.0.1","metric":7})"},
        {"remove_route", R"({"group_id":1,"peer_id":6,"route_flag":4,"rule_id":6})"},
        {"add_config", new_peer.c_str()},
        {"add_route", R"({"group_id":1,"peer_id":9,"route_flag":4,"dest":"10.77.0.0/16"})"},
        {"add_group", R"({"group_name":"Travel"})"},
        {"confirm_config", R"({"group_id":2})"},
    };
}

// Named in test listings by its method, not by its bytes.
void PrintTo(const Writer &writer, std::ostream *out) { *out << writer.method; }

// The package as `quci show` lists it, with the names of sections the call
// made (drawn numbers differ from run to run) written as NEW.
std::vector<std::string> state_of(const Sandbox &sandbox, const std::set<std::string> &old_sections)
{
    std::vector<std::string> lines = show_lines(sandbox, "wireguard");
    for (std::string &line : lines) {
        const std::size_t first_dot = line.find('.');
        const std::size_t end = line.find_first_of(".=", first_dot + 1);
        if (first_dot == std::string::npos || end == std::string::npos)
            continue;
        if (!old_sections.count(line.substr(first_dot + 1, end - first_dot - 1)))
            line.replace(first_dot + 1, end - first_dot - 1, "NEW");
    }
    return lines;
}

class KilledWriter : public ::testing::TestWithParam<Writer> {
protected:
    void SetUp() override
    {
        // 5000 peers, the k-th (from 0) in group k % 50 + 1; rule k of peer k.
        package_ = testing_support::generated_package({.peers = 5000,
                                                       .rules_per_peer = 1,
                                                       .first_rule_number = 1,
                                                       .provider_api = "http://127.0.0.1:9"});
        sandbox_.write("/etc/config/wireguard", package_);
        network_ = sandbox_.read("/etc/config/network");
        for (const std::string &line : show_lines(sandbox_, "wireguard")) {
            const std::size_t first_dot = line.find('.');
            const std::size_t end = line.find_first_of(".=", first_dot + 1);
            old_sections_.insert(line.substr(first_dot + 1, end - first_dot - 1));
        }
        old_state_ = state_of(sandbox_, old_sections_);
    }

    // The state every attempt starts from, with two accepted files waiting
    // for an import.
    void restore() const
    {
        sandbox_.write("/etc/config/wireguard", package_);
        sandbox_.write("/etc/config/network", network_);
        sandbox_.remove("/tmp/wg_passed");
        ::mkdir(sandbox_.path("/tmp/wg_passed").c_str(), 0700);
        sandbox_.write("/tmp/wg_passed/a.conf", peer_conf);
        sandbox_.write("/tmp/wg_passed/b.conf", peer_conf);
    }

    Sandbox sandbox_;
    std::string package_;
    std::string network_;
    std::set<std::string> old_sections_;
    std::vector<std::string> old_state_;
};

TEST_P(KilledWriter, LeavesTheOldOrTheNewPackage)
{
    const Writer writer = GetParam();
    // The whole call: its new state, and how long it takes once the files
    // are warm (the kills fall within that time).
    std::chrono::microseconds duration{};
    for (int run = 0; run < 2; ++run) {
        restore();
        const Clock::time_point begun = Clock::now();
        HostProcess whole(sandbox_.environment(), writer.method, writer.params);
        ASSERT_EQ(whole.wait(), 0) << writer.method;
        duration = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - begun);
    }
    const std::vector<std::string> new_state = state_of(sandbox_, old_sections_);
    ASSERT_NE(new_state, old_state_) << writer.method << " changed nothing";

    std::mt19937 random(static_cast<unsigned>(std::hash<std::string>{}(writer.method)));
    std::uniform_int_distribution<long> delay_us(0, duration.count() * 6 / 5);
    int kills = 0, old_kept = 0, new_kept = 0;
    const Clock::time_point deadline = Clock::now() + time_per_writer;
    for (int attempt = 0; attempt < kills_per_writer && Clock::now() < deadline; ++attempt) {
        restore();
        const long delay = delay_us(random);
        HostProcess call(sandbox_.environment(), writer.method, writer.params);
        std::this_thread::sleep_for(std::chrono::microseconds(delay));
        if (call.kill_now())
            ++kills;
        SCOPED_TRACE(std::string(writer.method) + " killed after " + std::to_string(delay) + " us");
        ASSERT_TRUE(store_reads("wireguard")) << "the package no longer reads";
        const std::vector<std::string> state = state_of(sandbox_, old_sections_);
        const bool is_old = state == old_state_;
        const bool is_new = state == new_state;
        EXPECT_TRUE(is_old || is_new) << "the package holds neither the old nor the new state";
        old_kept += is_old;
        new_kept += is_new;
    }

    // After the last kill, the next call goes through on what it left.
    HostProcess after(sandbox_.environment(), writer.method, writer.params);
    EXPECT_EQ(after.wait(), 0);
    EXPECT_TRUE(store_reads("wireguard"));
    std::printf("%s: %d kills survived (old state %d, new state %d), call %ld us\n", writer.method,
                kills, old_kept, new_kept, static_cast<long>(duration.count()));
}

std::string writer_name(const ::testing::TestParamInfo<Writer> &writer)
{
    return writer.param.method;
}

INSTANTIATE_TEST_SUITE_P(Writers, KilledWriter, ::testing::ValuesIn(writers()), writer_name);

} // namespace
} // namespace robustness
