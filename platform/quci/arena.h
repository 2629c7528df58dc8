// arena.h - the memory of one loaded package. Its texts and sections are
// bump-allocated here and freed all at once with the package: a load makes
// hundreds of thousands of small texts, and freeing them one by one costs
// as much as reading them. Nothing in an arena is destroyed on its own, so
// whatever lives here may own only memory of the same arena.
#pragma once

#include <cstddef>
#include <memory_resource>
#include <new>
#include <string_view>
#include <utility>

namespace quci {

class Arena {
public:
    explicit Arena(std::size_t first_block = 4096) : resource_(first_block) {}
    Arena(const Arena &) = delete;
    Arena &operator=(const Arena &) = delete;

    std::pmr::memory_resource *resource() { return &resource_; }

    // A copy of the text with a NUL after it, so its data() is a C string.
    std::string_view copy(std::string_view text)
    {
        char *stored = static_cast<char *>(resource_.allocate(text.size() + 1, 1));
        text.copy(stored, text.size());
        stored[text.size()] = '\0';
        return {stored, text.size()};
    }

    template <typename T, typename... Args>
    T *make(Args &&...args)
    {
        return new (resource_.allocate(sizeof(T), alignof(T))) T(std::forward<Args>(args)...);
    }

private:
    std::pmr::monotonic_buffer_resource resource_;
};

} // namespace quci
