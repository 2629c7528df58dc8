// texts.h - where the texts of a loaded package are. The file is read once
// into a buffer the package keeps, and a text that stands in the file as
// it reads (a bare word, or one quoted run) is a place in those bytes; a
// text that does not (decoded escapes, glued quotes), and whatever an edit
// or the store itself makes, is kept in the package's own texts. A buffer
// rather than a mapping of the file: a mapping dies when another writer
// truncates the file under it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

namespace quci {

// Offsets into a package fit 31 bits, the last bit telling the own texts
// from the file's bytes: no package file may be larger.
inline constexpr std::size_t max_package_bytes = 0x7fffffff;

struct TextRef {
    static constexpr std::uint32_t own_bit = 0x80000000u;

    std::uint32_t at = 0;
    std::uint32_t length = 0;

    bool is_own() const { return (at & own_bit) != 0; }
    std::uint32_t offset() const { return at & ~own_bit; }
};

// The bytes of a file.
class FileBytes {
public:
    FileBytes() = default;
    FileBytes(FileBytes &&other) noexcept
        : bytes_(std::move(other.bytes_)), size_(std::exchange(other.size_, 0)),
          capacity_(std::exchange(other.capacity_, 0))
    {
    }
    FileBytes &operator=(FileBytes &&other) noexcept
    {
        bytes_ = std::move(other.bytes_);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
        return *this;
    }
    // A copy of text.
    explicit FileBytes(std::string_view text) { append(text); }

    const char *data() const { return bytes_ ? bytes_.get() : ""; }
    std::size_t size() const { return size_; }
    std::string_view view() const { return {data(), size_}; }
    // Whether a view lies within these bytes.
    bool holds(std::string_view text) const
    {
        const auto start = reinterpret_cast<std::uintptr_t>(bytes_.get());
        const auto at = reinterpret_cast<std::uintptr_t>(text.data());
        return bytes_ && at >= start && at - start <= size_ && text.size() <= size_ - (at - start);
    }

    // For reading: room for `capacity` bytes in all (what is there stays),
    // and where the next byte goes.
    void make_room(std::size_t capacity)
    {
        if (bytes_ && capacity <= capacity_)
            return;
        std::unique_ptr<char[]> grown(new char[capacity == 0 ? 1 : capacity]);
        if (size_ > 0)
            std::memcpy(grown.get(), bytes_.get(), size_);
        bytes_ = std::move(grown);
        capacity_ = capacity;
    }
    // Copies text in after the bytes there.
    void append(std::string_view text)
    {
        make_room(size_ + text.size());
        if (!text.empty())
            std::memcpy(bytes_.get() + size_, text.data(), text.size());
        size_ += text.size();
    }
    std::size_t capacity() const { return capacity_; }
    char *end_of_data() { return bytes_.get() + size_; }
    // How many bytes are read in.
    void set_size(std::size_t size) { size_ = size; }

private:
    std::unique_ptr<char[]> bytes_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

} // namespace quci
