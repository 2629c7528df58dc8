// web_attack_bench.cpp - the web host under the attacks of a hostile LAN:
// for each attack a fresh server, the attack from LAN addresses of its own
// (127.0.0.2 and up), and meanwhile the owner's page loads and logins from
// 127.0.0.1. Reports the server's peak memory and the owner's latencies,
// each beside the same figure at rest, measured in the same run.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "http_client.h"
#include "support/router_root.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using web_testing::Client;

// Runs one round per attack against a newly started server and prints a table row for each. In
// run_attack the attack's threads are started first, the owner's requests are then timed from this
// thread, and the flag shared by all the threads is cleared before they are joined. The first
// round has no attack, and its medians are what the later rows are divided by. The exit status
// tells whether any owner request failed.
constexpr const char *password = "bench owner password";
constexpr int page_loads = 5;
constexpr int logins = 3;

std::string address(int n) { return "127.0.0." + std::to_string(n); }

struct Latency {
    double median_ms = 0;
    double worst_ms = 0;
};

struct Figures {
    long peak_kib = 0;
    Latency page;
    Latency login;
    int failures = 0;  // owner requests that got no right answer
};

// Takes its list by value because it sorts it. The median is the element at size / 2: the third of
// 5 page loads, the second of 3 logins. An empty list gives zeros.
Latency latency_of(std::vector<double> values)
{
    Latency latency;
    if (values.empty())
        return latency;
    std::sort(values.begin(), values.end());
    latency.median_ms = values[values.size() / 2];
    latency.worst_ms = values.back();
    return latency;
}

double ms_since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The owner's page loads and logins, one after another.
void measure_owner(int port, Figures &figures)
{
    std::vector<double> pages, logins_ms;
    for (int i = 0; i < page_loads; ++i) {
        const Clock::time_point start = Clock::now();
        web_testing::HttpAnswer page = web_testing::http_request(port, "GET", "/");
        pages.push_back(ms_since(start));
        // The comparison adds 1 for a wrong status. The time of a failed request stays in the
        // list, so a quick refusal lowers the median; read the latencies together with the
        // failures.
        figures.failures += page.status != 200;
    }
    for (int i = 0; i < logins; ++i) {
        const Clock::time_point start = Clock::now();
        web_testing::HttpAnswer login = web_testing::http_request(port, "POST", "/rpc",
                                                                  web_testing::login_body(password));
        logins_ms.push_back(ms_since(start));
        // A login counts as right when its body names a session, whatever the status.
        figures.failures += login.body.find("\"session\"") == std::string::npos;
    }
    figures.page = latency_of(pages);
    figures.login = latency_of(logins_ms);
}

// One attack: threads that run until told to stop.
struct Attack {
    const char *name;
    // Must only add threads and return, since the owner's requests are timed afterwards on the
    // calling thread. The threads keep a reference to running, so the flag must outlive them.
    std::function<void(int port, const std::atomic<bool> &running, std::vector<std::thread> &threads)> start;
};

// A thread per connection of each address, each running one loop body
// until the attack ends.
void per_connection(std::vector<std::thread> &threads, int addresses, int connections,
                    const std::atomic<bool> &running,
                    std::function<void(const std::string &from, const std::atomic<bool> &running)> body)
{
    for (int a = 0; a < addresses; ++a) {
        for (int c = 0; c < connections; ++c)
            threads.emplace_back([&running, body, from = address(2 + a)] { body(from, running); });
    }
}

void pause_while(const std::atomic<bool> &running, std::chrono::milliseconds time)
{
    // Sleeps in slices of 100 ms, so a thread in a 4 s pause notices the end of the attack within
    // about one slice and does not hold up the join.
    for (auto waited = 0ms; running && waited < time; waited += 100ms)
        std::this_thread::sleep_for(100ms);
}

std::vector<Attack> attacks()
{
    // One range here and 2599 from the loop make the 2600, a header of about 7.8 KB.
    std::string ranges = "Range: bytes=0-";
    for (int i = 1; i < 2600; ++i)
        ranges += ",0-";
    // This text and guess are built once and captured by copy, as the returned functions outlive
    // this call.
    const std::string range_request =
        web_testing::request_text("GET", "/style.css", "", "", ranges + "\r\n", true);
    const std::string guess = web_testing::login_body("a guess");
    return {
        {"16 connections asking for 2600 ranges of style.css",
         [range_request](int port, const std::atomic<bool> &running, std::vector<std::thread> &threads) {
             per_connection(threads, 2, 8, running, [port, range_request](const std::string &from,
                                                                           const std::atomic<bool> &on) {
                 while (on) {
                     Client client(port, from);
                     // Asks again on the same connection for as long as answers come; a status of
                     // 0 ends the loop, and the outer one connects anew.
                     while (on && client.send(range_request) && client.read_answer(10000).status != 0) {
                     }
                 }
             });
         }},
        {"8 connections sending 40,000 header lines of 8 KB",
         [](int port, const std::atomic<bool> &running, std::vector<std::thread> &threads) {
             // With its name and line end a line is 8011 bytes, so 40,000 of them are about 320 MB
             // per connection.
             const std::string line = "X-Flood: " + std::string(8000, 'f') + "\r\n";
             per_connection(threads, 1, 8, running, [port, line](const std::string &from,
                                                                 const std::atomic<bool> &on) {
                 while (on) {
                     Client client(port, from);
                     client.send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n");
                     // No blank line is ever sent, so the request never becomes complete. The loop
                     // stops at the first send that fails, and the outer one starts over with a
                     // new connection.
                     for (int sent = 0; on && sent < 40000 && client.send(line); ++sent) {
                     }
                 }
             });
         }},
        {"8 guessers of the password on two addresses",
         [guess](int port, const std::atomic<bool> &running, std::vector<std::thread> &threads) {
             per_connection(threads, 2, 4, running, [port, guess](const std::string &from,
                                                                  const std::atomic<bool> &on) {
                 // The answer is dropped: the load is what counts here, and what it does to the
                 // owner is measured elsewhere.
                 while (on)
                     web_testing::send_request(
                         port, web_testing::request_text("POST", "/rpc", guess, "application/json"), from);
             });
         }},
        {"8 senders of rebound and cross-site calls",
         [guess](int port, const std::atomic<bool> &running, std::vector<std::thread> &threads) {
             per_connection(threads, 1, 8, running, [port, guess](const std::string &from,
                                                                  const std::atomic<bool> &on) {
                 // The flag flips on each pass, so calls under a foreign host name take turns with
                 // calls whose content type is text/plain.
                 for (bool rebound = true; on; rebound = !rebound)
                     web_testing::send_request(
                         port,
                         rebound ? web_testing::request_text("POST", "/rpc", guess, "application/json", "",
                                                             false, "rebind.attacker.example")
                                 : web_testing::request_text("POST", "/rpc", guess, "text/plain"),
                         from);
             });
         }},
        {"16 connections sending a header line every 4 s",
         [](int port, const std::atomic<bool> &running, std::vector<std::thread> &threads) {
             per_connection(threads, 2, 8, running, [port](const std::string &from,
                                                           const std::atomic<bool> &on) {
                 while (on) {
                     Client client(port, from);
                     client.send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n");
                     // The header section is never closed by a blank line, so the request stays
                     // open until a send fails or the attack ends.
                     while (on && client.send("X-Slow: 1\r\n"))
                         pause_while(on, 4000ms);
                 }
             });
         }},
        {"96 idle connections from one address",
         [](int port, const std::atomic<bool> &running, std::vector<std::thread> &threads) {
             // One thread holds all 96 connections, as they have nothing to send; per_connection
             // would need a thread for each.
             threads.emplace_back([port, &running] {
                 std::vector<Client> idle;
                 while (running) {
                     // Connections that are no longer open and quiet are dropped first and then
                     // replaced, so every 100 ms the count is brought back to 96.
                     std::erase_if(idle, [](Client &client) { return !client.open_and_quiet(); });
                     while (idle.size() < 96)
                         idle.emplace_back(port, address(2));
                     std::this_thread::sleep_for(100ms);
                 }
             });
         }},
        {"64 half-sent requests from eight addresses, a byte every 4 s",
         [](int port, const std::atomic<bool> &running, std::vector<std::thread> &threads) {
             // The text ends inside the value of X-Filler, with no line end, so each later "h"
             // only makes that value longer.
             const std::string half = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Filler: " +
                                      std::string(15000, 'h');
             per_connection(threads, 8, 8, running, [port, half](const std::string &from,
                                                                 const std::atomic<bool> &on) {
                 while (on) {
                     Client client(port, from);
                     client.send(half);
                     // Looks at the connection before each byte, so one the server has closed or
                     // answered is given up and a new one opened with the whole half request.
                     while (on && client.open_and_quiet() && client.send("h"))
                         pause_while(on, 4000ms);
                 }
             });
         }},
    };
}

bool start_server(const testing_support::RouterRoot &root, web_testing::ServerProcess &server)
{
    std::string announced;
    // Port 0 lets the system pick a free port, so callers must ask server.port() after a
    // successful start.
    return server.start({testing_support::build_path("rpc-host"), "--module", testing_support::build_path("wg_client.so"),
                         "serve", "--listen", "127.0.0.1:0", "--web", testing_support::source_path("web")},
                        root.environment(), root.path("/server.log"), announced);
}

Figures run_attack(const testing_support::RouterRoot &root, const Attack *attack)
{
    Figures figures;
    web_testing::ServerProcess server;
    if (!start_server(root, server)) {
        // A server that did not start counts as every owner request failed, 5 + 3 = 8, and its
        // latencies stay 0.
        figures.failures = page_loads + logins;
        return figures;
    }
    // Declared outside the block that starts the attack, because the threads use the flag until
    // they are joined below.
    std::atomic<bool> running{true};
    std::vector<std::thread> threads;
    if (attack) {
        attack->start(server.port(), running, threads);
        std::this_thread::sleep_for(1s);  // the attack takes hold
    }
    measure_owner(server.port(), figures);
    figures.peak_kib = web_testing::peak_resident_kib(server.pid());
    // Must come before the joins: the attack loops end only when they see the flag cleared.
    running = false;
    for (std::thread &thread : threads)
        thread.join();
    // Memory can still grow between the first reading and the last thread's end, so the peak is
    // read again and the larger figure kept.
    figures.peak_kib = std::max(figures.peak_kib, web_testing::peak_resident_kib(server.pid()));
    return figures;
}

std::string second_server(const testing_support::RouterRoot &root)
{
    web_testing::ServerProcess first, second;
    if (!start_server(root, first))
        return "the first server did not start";
    std::string announced;
    // Asks for the port the first server holds; first lives until this function returns, so the
    // port is taken during the attempt.
    const bool started = second.start(
        {testing_support::build_path("rpc-host"), "--module", testing_support::build_path("wg_client.so"), "serve",
         "--listen", "127.0.0.1:" + std::to_string(first.port()), "--web", testing_support::source_path("web")},
        root.environment(), root.path("/second.log"), announced);
    return started ? "STARTED on the same port" : "refused (address in use), exit " + std::to_string(second.stop());
}

} // namespace

int main()
{
    testing_support::RouterRoot root(testing_support::RouterRoot::Options{true, true, "web-bench"});
    root.enter();
    // The shell reports the status of the pipeline's last command, so the check below sees the
    // result of passwd and not of printf. The password stands in single quotes and so must not
    // contain one.
    const std::string set_password = "printf '%s\\n' '" + std::string(password) + "' | '" +
                                     testing_support::build_path("rpc-host") + "' passwd 2>/dev/null";
    if (std::system(set_password.c_str()) != 0) {
        std::fprintf(stderr, "web_attack_bench: rpc-host passwd failed\n");
        return 1;
    }
    // Has to run before any row is printed, since row divides by these medians.
    const Figures rest = run_attack(root, nullptr);
    std::printf("\nThe web host under attack: the owner's %d page loads and %d logins from "
                "127.0.0.1 while each attack runs (median and worst, and the median as a multiple "
                "of the median at rest)\n\n", page_loads, logins);
    std::printf("| attack | server peak memory | page load | × | login | × | owner failures |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    auto row = [&rest](const char *name, const Figures &figures) {
        std::printf("| %s | %.1f MB | %.1f ms (worst %.1f) | %.1f | %.0f ms (worst %.0f) | %.1f | %d |\n",
                    name, static_cast<double>(figures.peak_kib) / 1024, figures.page.median_ms,
                    figures.page.worst_ms,
                    rest.page.median_ms > 0 ? figures.page.median_ms / rest.page.median_ms : 0,
                    figures.login.median_ms, figures.login.worst_ms,
                    rest.login.median_ms > 0 ? figures.login.median_ms / rest.login.median_ms : 0,
                    figures.failures);
        // Shows each row as its round ends, even when the output goes to a pipe or a file.
        std::fflush(stdout);
    };
    row("none (at rest)", rest);
    int failures = rest.failures;
    for (const Attack &attack : attacks()) {
        const Figures figures = run_attack(root, &attack);
        row(attack.name, figures);
        failures += figures.failures;
    }
    // This result is only printed; it does not change the exit status.
    std::printf("\nA second server on the same port: %s\n", second_server(root).c_str());
    return failures == 0 ? 0 : 1;
}
