// serve_loop.h - the work handed to the server's own thread: jobs posted
// from other threads (a finished module call, a checked password) and
// timers (a failed login's delayed answer), run between rounds of traffic.
// The thread waits on wake_fd() beside the HTTP library's descriptors.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

#include "common/unique_fd.h"
#include "job_heap.h"

namespace host {

class ServeLoop {
public:
    using Clock = std::chrono::steady_clock;
    using Job = std::function<void()>;

    ServeLoop();
    ServeLoop(const ServeLoop &) = delete;
    ServeLoop &operator=(const ServeLoop &) = delete;

    bool ready() const { return wake_.valid(); }
    int wake_fd() const { return wake_.get(); }

    // Both may be called from any thread; the job runs on the loop's.
    void post(Job job);
    void after(std::chrono::milliseconds delay, Job job);

    // Runs the posted jobs and the timers that are due, on the loop's
    // thread; false when there were none.
    bool run_due();
    // How long until the next timer is due, or none.
    std::optional<std::chrono::milliseconds> time_to_next_timer();
    // Forgets every timer that has not run.
    void drop_timers();

private:
    void wake();

    common::UniqueFd wake_;
    std::mutex mutex_;
    std::deque<Job> posted_;
    JobHeap<Clock::time_point> timers_;  // by when they are due
};

} // namespace host
