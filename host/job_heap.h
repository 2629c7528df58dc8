// job_heap.h - jobs waiting in order of a key, the smallest first, and in
// the order they came within one key: the work queue's ranks and the
// loop's timers both keep their jobs so.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

namespace host {

template <typename Key>
class JobHeap {
public:
    using Job = std::function<void()>;

    void push(Key key, Job job)
    {
        entries_.push_back(Entry{std::move(key), next_sequence_++, std::move(job)});
        std::push_heap(entries_.begin(), entries_.end());
    }
    bool empty() const { return entries_.empty(); }
    const Key &front_key() const { return entries_.front().key; }
    Job pop()
    {
        std::pop_heap(entries_.begin(), entries_.end());
        Job job = std::move(entries_.back().job);
        entries_.pop_back();
        return job;
    }
    void clear() { entries_.clear(); }

private:
    struct Entry {
        Key key;
        std::uint64_t sequence;
        Job job;
        // The heap keeps the greatest in front: here the smallest key, then
        // the earliest pushed.
        bool operator<(const Entry &other) const
        {
            return key != other.key ? other.key < key : sequence > other.sequence;
        }
    };
    std::vector<Entry> entries_;
    std::uint64_t next_sequence_ = 0;
};

} // namespace host
