// work_queue.cpp - the worker threads and their ranked queue.
#include "work_queue.h"

namespace host {

WorkQueue::WorkQueue(unsigned threads)
{
    for (unsigned i = 0; i < threads; ++i)
        threads_.emplace_back([this] { work(); });
}

WorkQueue::~WorkQueue() { stop(); }

void WorkQueue::post(Job job, unsigned rank)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A job posted after stop() is dropped silently, so the cleared queue stays empty.
        if (stopping_)
            return;
        jobs_.push(rank, std::move(job));
    }
    wake_.notify_one();
}

void WorkQueue::stop()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        jobs_.clear();
    }
    wake_.notify_all();
    for (std::thread &thread : threads_)
        thread.join();
    // Leaves the destructor's stop() nothing to join after an explicit one; joining a thread twice
    // throws.
    threads_.clear();
}

void WorkQueue::work()
{
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (stopping_)
                return;
            job = jobs_.pop();
        }
        // Runs with the mutex released, so posters and other workers go on meanwhile; an exception
        // leaving the job would end the process.
        job();
    }
}

} // namespace host
