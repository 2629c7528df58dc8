// work_queue.h - jobs run on a fixed set of threads of their own, in order
// of a rank the poster gives (lower first; first come first within a rank),
// so that slow work never runs on the thread that moves the traffic.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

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
    struct Entry {
        unsigned rank;
        std::uint64_t sequence;
        Job job;
        // The heap keeps the greatest in front: the lowest rank, then the
        // earliest posted.
        bool operator<(const Entry &other) const
        {
            return rank != other.rank ? rank > other.rank : sequence > other.sequence;
        }
    };
    void work();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<Entry> jobs_;  // a heap
    std::uint64_t next_sequence_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

} // namespace host
