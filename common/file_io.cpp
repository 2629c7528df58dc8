// file_io.cpp - whole writes and bounded reads.
#include "common/file_io.h"

#include <cerrno>
#include <unistd.h>

namespace common {

bool write_all(int fd, std::string_view text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        // A return of 0 counts as failure too, since retrying without progress could loop forever.
        if (written <= 0)
            return false;
        done += static_cast<std::size_t>(written);
    }
    return true;
}

ReadEnd read_bounded(int fd, std::size_t max_bytes, std::string &text)
{
    // The bound covers only what this call appends, not text the caller already had there.
    const std::size_t start = text.size();
    char chunk[8192];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return ReadEnd::failed;
        if (got == 0)
            return ReadEnd::complete;
        text.append(chunk, static_cast<std::size_t>(got));
        // With max_bytes 100, a file of 100 bytes goes on to complete and one of 101 is too_large.
        if (text.size() - start > max_bytes)
            return ReadEnd::too_large;
    }
}

} // namespace common
