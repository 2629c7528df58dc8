// session.h - the logged-in sessions of the web host: random tokens that
// stay valid while they are used, and end after an idle time, after their
// lifetime whatever the use, at logout, or when the password changes.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "password.h"

namespace host {

class SessionTable {
public:
    using Clock = std::chrono::steady_clock;
    using Now = std::function<Clock::time_point()>;

    // At most max_sessions live at once: a new login pushes out the one
    // idle longest, so tokens cannot pile up without bound.
    SessionTable(std::chrono::seconds idle_timeout, std::chrono::seconds lifetime,
                 std::size_t max_sessions, Now now = Clock::now);

    // A new token of 64 hex digits from getrandom, for a login checked
    // against the password file as stamp shows it; empty when the kernel
    // gives no randomness (then nobody is logged in).
    std::string open(const PasswordStamp &stamp);
    // True, and the idle time restarts, when token names a live session.
    // Both end every session opened under another password file than stamp.
    bool touch(const std::string &token, const PasswordStamp &stamp);
    void close(const std::string &token);

    std::chrono::seconds idle_timeout() const { return idle_timeout_; }

private:
    struct Entry {
        std::string token;
        Clock::time_point opened;
        Clock::time_point last_use;
        PasswordStamp stamp;
    };
    void drop_ended(Clock::time_point now, const PasswordStamp &stamp);

    const std::chrono::seconds idle_timeout_;
    const std::chrono::seconds lifetime_;
    const std::size_t max_sessions_;
    const Now now_;
    std::mutex mutex_;
    std::vector<Entry> entries_;
};

// Compares two texts in time that depends only on their lengths, so a
// caller guessing a token learns nothing from how fast a wrong one fails.
bool equal_in_constant_time(const std::string &a, const std::string &b);

// count random bytes from getrandom; empty on failure.
std::string random_bytes(std::size_t count);
// Their hex digits, two per byte.
std::string hex_of(const std::string &bytes);
std::string random_hex(std::size_t count);

} // namespace host
