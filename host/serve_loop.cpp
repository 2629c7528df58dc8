// serve_loop.cpp - posted jobs and timers behind an eventfd.
#include "serve_loop.h"

#include <algorithm>
#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

namespace host {

ServeLoop::ServeLoop() : wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

void ServeLoop::wake()
{
    const std::uint64_t one = 1;
    // A full counter already wakes the loop; nothing is lost.
    ssize_t ignored = ::write(wake_.get(), &one, sizeof one);
    (void)ignored;
}

void ServeLoop::post(Job job)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        posted_.push_back(std::move(job));
    }
    wake();
}

void ServeLoop::after(std::chrono::milliseconds delay, Job job)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        timers_.push(Clock::now() + delay, std::move(job));
    }
    wake();
}

bool ServeLoop::run_due()
{
    std::uint64_t count;
    while (::read(wake_.get(), &count, sizeof count) > 0) {
    }
    std::deque<Job> jobs;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        jobs.swap(posted_);
        const Clock::time_point now = Clock::now();
        while (!timers_.empty() && timers_.front_key() <= now)
            jobs.push_back(timers_.pop());
    }
    for (Job &job : jobs)
        job();
    return !jobs.empty();
}

std::optional<std::chrono::milliseconds> ServeLoop::time_to_next_timer()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (timers_.empty())
        return std::nullopt;
    const auto left = timers_.front_key() - Clock::now();
    // Rounded up, so a wait never ends just before the timer is due.
    return std::max(std::chrono::ceil<std::chrono::milliseconds>(left),
                    std::chrono::milliseconds{0});
}

void ServeLoop::drop_timers()
{
    std::lock_guard<std::mutex> lock(mutex_);
    timers_.clear();
}

} // namespace host
