// file_io.h - whole writes and bounded reads on an open descriptor: a
// short write is never taken for a whole one, and a read never takes more
// than its caller can hold, whatever size the file claimed a moment ago.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace common {

// Writes all of text, retrying after a signal; false on any short write.
bool write_all(int fd, std::string_view text);

enum class ReadEnd {
    complete,   // the whole content, up to the end of the file
    too_large,  // more than the bound: what was read is of no use
    failed,     // the read itself failed
};

// Appends what fd holds to text, reading at most max_bytes + 1 bytes:
// enough to tell that a file is larger than the bound.
ReadEnd read_bounded(int fd, std::size_t max_bytes, std::string &text);

} // namespace common
