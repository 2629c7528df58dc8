// work_queue.h - jobs run on a fixed set of threads of their own, in order
// of a rank the poster gives (lower first; first come first within a rank),
// so that slow work never runs on the thread that moves the traffic.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "job_heap.h"

namespace host {

class WorkQueue {
public:
    using Job = std::function<void()>;

    explicit WorkQueue(unsigned threads);
    // Jobs not yet started are dropped; running ones finish first.
    ~WorkQueue();
    WorkQueue(const WorkQueue &) = delete;
    WorkQueue &operator=(const WorkQueue &) = delete;

    void post(Job job, unsigned rank = 0);
    // Drops the jobs not yet started and waits for the running ones.
    void stop();

private:
    void work();

    std::mutex mutex_;
    std::condition_variable wake_;
    JobHeap<unsigned> jobs_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

} // namespace host
