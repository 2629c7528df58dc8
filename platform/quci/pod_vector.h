// pod_vector.h - a growable array of plain records kept in one block from
// malloc. It grows and shrinks with realloc, which moves a large block by
// remapping its pages rather than copying them: a package's arrays are
// sized from a guess at load and cut to their use when the load ends, so
// they hold no slack without a second copy.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace quci {

template <typename T>
class PodVector {
    static_assert(std::is_trivially_copyable_v<T>, "records are moved as bytes");

public:
    PodVector() = default;
    PodVector(const PodVector &) = delete;
    PodVector &operator=(const PodVector &) = delete;
    PodVector(PodVector &&other) noexcept { swap(other); }
    PodVector &operator=(PodVector &&other) noexcept
    {
        PodVector(std::move(other)).swap(*this);
        return *this;
    }
    ~PodVector() { std::free(items_); }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T *data() { return items_; }
    const T *data() const { return items_; }
    T &operator[](std::size_t index) { return items_[index]; }
    const T &operator[](std::size_t index) const { return items_[index]; }
    T *begin() { return items_; }
    T *end() { return items_ + size_; }
    const T *begin() const { return items_; }
    const T *end() const { return items_ + size_; }
    T &back() { return items_[size_ - 1]; }

    void push_back(const T &item)
    {
        if (size_ == capacity_)
            grow_for(1);
        items_[size_++] = item;
    }
    // Appends `count` records copied from `items` (which must not lie in
    // this vector).
    void append(const T *items, std::size_t count)
    {
        if (count > capacity_ - size_)
            grow_for(count);
        if (count > 0)
            std::memcpy(static_cast<void *>(items_ + size_), items, count * sizeof(T));
        size_ += count;
    }
    // Room for `count` records in all, without touching it.
    void reserve(std::size_t count)
    {
        if (count > capacity_)
            resize_block(count);
    }
    // Appends `count` records of `fill`.
    void append(std::size_t count, const T &fill)
    {
        if (count > capacity_ - size_)
            grow_for(count);
        for (std::size_t at = 0; at < count; ++at)
            items_[size_++] = fill;
    }
    void pop_back() { --size_; }
    void clear() { size_ = 0; }
    // Gives back the room past the last record.
    void shrink_to_fit()
    {
        if (size_ < capacity_)
            resize_block(size_);
    }
    void swap(PodVector &other) noexcept
    {
        std::swap(items_, other.items_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
    }

private:
    // Room for `count` more, growing by half at least so appends stay
    // amortized O(1).
    void grow_for(std::size_t count)
    {
        std::size_t capacity = capacity_ < 8 ? 8 : capacity_ + capacity_ / 2;
        if (capacity < size_ + count)
            capacity = size_ + count;
        resize_block(capacity);
    }

    void resize_block(std::size_t capacity)
    {
        if (capacity == 0) {
            std::free(items_);
            items_ = nullptr;
            capacity_ = 0;
            return;
        }
        if (capacity > static_cast<std::size_t>(-1) / sizeof(T))
            throw std::bad_alloc();
        void *moved = std::realloc(items_, capacity * sizeof(T));
        if (!moved)
            throw std::bad_alloc();
        items_ = static_cast<T *>(moved);
        capacity_ = capacity;
    }

    T *items_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

} // namespace quci
