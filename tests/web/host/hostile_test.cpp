// hostile_test.cpp - the web host against hostile LAN clients: each attack
// a LAN device (127.0.0.x here) can make without a login, and each limit
// that holds it, asserted by what the server does: the 431, the closed
// connection, the owner's page and login answered while the attack runs.
// Waits are bounded; nothing asserts how long anything took.
#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "web_server.h"

namespace web_testing {
namespace {

using testing_support::Json;
using namespace std::chrono_literals;

// How much the server may hold with every connection it takes busy. A
// sanitizer build holds far more for its own bookkeeping: there only the
// growth is bounded.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif
constexpr long memory_ceiling_kib = 32 * 1024;
constexpr long sanitized_growth_kib = 24 * 1024;

void expect_memory_held(const WebServer &server, long resident_before_kib)
{
    const long peak = peak_resident_kib(server.pid());
    if (sanitized)
        EXPECT_LT(peak - resident_before_kib, sanitized_growth_kib);
    else
        EXPECT_LT(peak, memory_ceiling_kib);
}

std::string address(int n) { return "127.0.0." + std::to_string(n); }

// The owner's own page load and login, from the owner's address.
void expect_owner_served(const WebServer &server)
{
    HttpAnswer page = http_request(server.port(), "GET", "/");
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("<html"), std::string::npos);
    EXPECT_EQ(server.login().size(), 64u);
}

TEST(WebHostile, RangeHeadersGetTheWholeFileOnceAndHoldNoMemory)
{
    WebServer server;
    const long before = resident_kib(server.pid());
    std::string ranges = "Range: bytes=0-";
    for (int i = 1; i < 2600; ++i)
        ranges += ",0-";
    const std::string request =
        request_text("GET", "/style.css", "", "", ranges + "\r\n", true);
    const std::string style = testing_support::read_file(testing_support::source_path("web/style.css"));
    std::atomic<int> whole{0}, answered{0};
    std::vector<std::thread> attackers;
    for (int n = 0; n < 16; ++n) {
        attackers.emplace_back([&, n] {
            Client client(server.port(), address(2 + n / 8));
            for (int round = 0; round < 20 && client.send(request); ++round) {
                HttpAnswer answer = client.read_answer();
                answered += answer.status != 0;
                whole += answer.status == 200 && answer.body == style &&
                         answer.headers.count("content-range") == 0;
            }
        });
    }
    expect_owner_served(server);
    for (std::thread &attacker : attackers)
        attacker.join();
    EXPECT_EQ(answered.load(), 16 * 20);
    EXPECT_EQ(whole.load(), answered.load());
    expect_memory_held(server, before);
}

TEST(WebHostile, HeaderBlocksBeyondTheirLimitsGet431)
{
    WebServer server;
    const long before = resident_kib(server.pid());
    auto lines = [](int count, std::size_t length) {
        std::string block;
        for (int i = 0; i < count; ++i)
            block += "X-Filler-" + std::to_string(i) + ": " + std::string(length, 'v') + "\r\n";
        return block;
    };
    struct Case {
        const char *what;
        std::string extra_headers;  // beside Host and Connection
        int status;
    };
    const std::vector<Case> cases = {
        {"98 more lines, 100 in all", lines(98, 10), 200},
        {"99 more lines, 101 in all", lines(99, 10), 431},
        {"a 15 KiB block", lines(3, 5000), 200},
        {"a 17 KiB block", lines(3, 5800), 431},
        {"a block beyond the connection's memory", lines(8, 8000), 431},
    };
    for (const Case &one : cases) {
        SCOPED_TRACE(one.what);
        HttpAnswer answer = send_request(server.port(), request_text("GET", "/", "", "", one.extra_headers),
                                         address(2));
        EXPECT_EQ(answer.status, one.status);
    }

    // 40,000 lines of 8 KB: the server answers 431 or closes as soon as
    // its memory for the connection is full; it never reads them all.
    Client flood(server.port(), address(3));
    flood.send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    const std::string line = "X-Flood: " + std::string(8000, 'f') + "\r\n";
    int sent = 0;
    while (sent < 40000 && flood.send(line))
        ++sent;
    EXPECT_LT(sent, 40000);
    const std::string raw = flood.read_to_end(10000);
    EXPECT_TRUE(raw.empty() || raw.rfind("HTTP/1.1 431", 0) == 0) << raw.substr(0, 100);
    expect_owner_served(server);
    expect_memory_held(server, before);
}

TEST(WebHostile, TheOwnerLogsInWhileAnotherAddressGuesses)
{
    WebServer server;
    std::atomic<bool> guessing{true};
    std::atomic<int> checked{0}, refused_unchecked{0};
    // Four guessers on one address: one guess is checked at a time, the
    // others are turned away unchecked while the penalty runs.
    std::vector<std::thread> guessers;
    for (int n = 0; n < 4; ++n) {
        guessers.emplace_back([&] {
            while (guessing) {
                const long long code = rpc_error_code(server.post_rpc(login_body("guess"), address(2)).body);
                checked += code == -32000;
                refused_unchecked += code == -32003;
                std::this_thread::sleep_for(20ms);
            }
        });
    }
    for (int waited = 0; checked < 3 && waited < 600; ++waited)
        std::this_thread::sleep_for(50ms);
    ASSERT_GE(checked.load(), 3);
    // The guesser is now in a penalty of 2 s or more; the owner is not.
    for (int login = 0; login < 3; ++login)
        EXPECT_EQ(server.login(owner_address).size(), 64u);
    // Another address that guesses once waits only its own first penalty.
    Json other = server.rpc(login_body("typo"), address(3));
    EXPECT_EQ(json_integer_value(json_object_get(
                  json_object_get(json_object_get(other.get(), "error"), "data"), "delay_ms")),
              500);
    guessing = false;
    for (std::thread &guesser : guessers)
        guesser.join();
    EXPECT_GT(refused_unchecked.load(), 0);
}

std::size_t count_open(std::vector<Client> &clients)
{
    return static_cast<std::size_t>(std::count_if(clients.begin(), clients.end(),
                                                  [](Client &client) { return client.open_and_quiet(); }));
}

TEST(WebHostile, SlowAndIdleConnectionsAreClosedAndHoldUpNobody)
{
    WebServer server;
    // Sixteen connections that each send a header line every second: never
    // idle, never done.
    std::vector<Client> slow;
    for (int n = 0; n < 16; ++n) {
        slow.emplace_back(server.port(), address(2 + n / 8));
        ASSERT_TRUE(slow.back().send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
    }
    // And 96 idle ones from one address: eight are taken, the others
    // closed at once.
    std::vector<Client> idle;
    for (int n = 0; n < 96; ++n)
        idle.emplace_back(server.port(), address(4));
    std::size_t idle_closed = 0;
    for (Client &client : idle)
        idle_closed += client.closed_silently(100);
    EXPECT_EQ(idle_closed, 88u);

    // The owner's page and login are answered while every one of them is
    // still open, not once the server has given up on them.
    expect_owner_served(server);
    EXPECT_EQ(count_open(slow), 16u);
    EXPECT_EQ(count_open(idle), 8u);

    // Then the server closes them: the slow ones when their request time is
    // up, the idle ones when their idle time is.
    std::vector<bool> closed(slow.size(), false);
    for (int second = 0; second < 30; ++second) {
        for (std::size_t n = 0; n < slow.size(); ++n)
            closed[n] = closed[n] || !slow[n].send("X-Slow-" + std::to_string(second) + ": 1\r\n");
        if (std::count(closed.begin(), closed.end(), false) == 0)
            break;
        std::this_thread::sleep_for(1s);
    }
    EXPECT_EQ(std::count(closed.begin(), closed.end(), true), 16);
    EXPECT_EQ(count_open(idle), 0u);
}

TEST(WebHostile, ConnectionsAreCountedPerAddressAndInAll)
{
    WebServer server;
    std::vector<Client> held;
    for (int n = 0; n < 8; ++n)
        held.emplace_back(server.port(), address(2));
    // The ninth from the same address is closed at once, while the eight
    // stay; another address is served.
    Client ninth(server.port(), address(2));
    EXPECT_TRUE(ninth.closed_silently(1000));
    EXPECT_EQ(count_open(held), 8u);
    expect_owner_served(server);

    // Eight addresses of eight fill the server: a ninth address waits,
    // unanswered, in the kernel's queue until one of them goes.
    for (int a = 3; a < 10; ++a) {
        for (int n = 0; n < 8; ++n)
            held.emplace_back(server.port(), address(a));
    }
    Client beyond(server.port(), address(10));
    ASSERT_TRUE(beyond.send(request_text("GET", "/", "", "")));
    EXPECT_EQ(beyond.read_to_end(1000), "");
    held.pop_back();
    EXPECT_EQ(parse_answer(beyond.read_to_end()).status, 200);
}

TEST(WebHostile, SixtyFourHalfSentRequestsHoldLittleMemory)
{
    WebServer server;
    const long before = resident_kib(server.pid());
    const std::string half = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Filler: " +
                             std::string(15000, 'h') + "\r\n";
    std::vector<Client> held;
    for (int n = 0; n < 64; ++n) {
        held.emplace_back(server.port(), address(2 + n / 8));
        held.back().send(half);
    }
    // Each holds the library's memory for a header in the making.
    std::this_thread::sleep_for(500ms);
    expect_memory_held(server, before);
}

TEST(WebHostile, ASecondServerCannotTakeThePort)
{
    WebServer server;
    // Bounded, should the second server start after all.
    int status = -1;
    const std::string said = server.sandbox().shell(
        "timeout 20 '" + testing_support::build_path("rpc-host") + "' serve --listen 127.0.0.1:" +
            std::to_string(server.port()) + " --web '" + testing_support::source_path("web") + "' 2>&1",
        &status);
    EXPECT_EQ(status, 1);
    EXPECT_NE(said.find("address in use"), std::string::npos) << said;
    expect_owner_served(server);
}

} // namespace
} // namespace web_testing
