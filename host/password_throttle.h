// password_throttle.h - slowing down password guessing per client address:
// each failed login in a row from one client is answered later than the
// one before, and while that wait runs the client's further logins are
// refused unchecked. Nothing one client does delays another's login.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

namespace host {

class LoginThrottle {
public:
    using Clock = std::chrono::steady_clock;
    using Now = std::function<Clock::time_point()>;

    // Failures are remembered for at most most_clients clients at once.
    explicit LoginThrottle(std::size_t most_clients, Now now = Clock::now);

    // How long the answer to the n-th failure in a row waits: half a second,
    // doubled for each further failure, at most 16 seconds.
    static std::chrono::milliseconds delay_for(int failures);

    struct Admission {
        enum Verdict { check, wait, busy } verdict = check;
        // check: the client's failures in a row so far (a rank: fewer go first);
        // wait: how long until the client's penalty ends.
        int failures = 0;
        std::chrono::milliseconds retry_after{0};
    };
    // Lets one login of client be checked, unless its penalty still runs
    // (wait) or another of its logins is being checked (busy). An admitted
    // login must end with exactly one of the three calls below.
    Admission admit(const std::string &client);

    // The penalty for the failure just seen, starting now; failures in a
    // row are forgotten after a quarter of an hour without one.
    std::chrono::milliseconds record_failure(const std::string &client);
    void record_success(const std::string &client);
    // The login ended without a verdict on the password (none is set).
    void record_unchecked(const std::string &client);

private:
    struct Client {
        int failures = 0;
        Clock::time_point last_failure{};
        Clock::time_point penalty_end{};
        bool checking = false;
    };
    void forget_stale(Client &client, Clock::time_point now) const;
    void make_room();

    const std::size_t most_clients_;
    const Now now_;
    std::mutex mutex_;
    std::unordered_map<std::string, Client> clients_;
};

} // namespace host
