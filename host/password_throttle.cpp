// password_throttle.cpp - the failure count and its delay schedule.
#include "password_throttle.h"

#include <algorithm>

namespace host {
namespace {

constexpr std::chrono::milliseconds first_delay{500};
constexpr std::chrono::milliseconds longest_delay{16000};
constexpr std::chrono::minutes forget_after{15};

} // namespace

std::chrono::milliseconds LoginThrottle::delay_for(int failures)
{
    if (failures <= 0)
        return std::chrono::milliseconds{0};
    std::chrono::milliseconds delay = first_delay;
    for (int seen = 1; seen < failures && delay < longest_delay; ++seen)
        delay *= 2;
    return std::min(delay, longest_delay);
}

std::chrono::milliseconds LoginThrottle::record_failure()
{
    std::lock_guard<std::mutex> lock(counter_);
    const Clock::time_point now = now_();
    if (failures_ > 0 && now - last_failure_ >= forget_after)
        failures_ = 0;
    failures_ = std::min(failures_ + 1, 64);
    last_failure_ = now;
    return delay_for(failures_);
}

void LoginThrottle::record_success()
{
    std::lock_guard<std::mutex> lock(counter_);
    failures_ = 0;
}

} // namespace host
