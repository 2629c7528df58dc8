// password_throttle.h - slowing down password guessing: one login is
// checked at a time, and every failed one in a row is answered later.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>

namespace host {

class LoginThrottle {
public:
    using Clock = std::chrono::steady_clock;
    using Now = std::function<Clock::time_point()>;

    explicit LoginThrottle(Now now = Clock::now) : now_(std::move(now)) {}

    // How long the answer to the n-th failure in a row waits: half a second,
    // doubled for each further failure, at most 16 seconds.
    static std::chrono::milliseconds delay_for(int failures);

    // The delay for the failure just seen; failures in a row are forgotten
    // after a quarter of an hour without one.
    std::chrono::milliseconds record_failure();
    void record_success();

    // Held while one login is checked and its failure delay runs, so
    // parallel guesses cannot share the wait.
    std::mutex &attempt_lock() { return attempt_; }

private:
    const Now now_;
    std::mutex attempt_;
    std::mutex counter_;
    int failures_ = 0;
    Clock::time_point last_failure_{};
};

} // namespace host
