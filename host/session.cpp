// session.cpp - session tokens: made from the kernel's randomness, looked
// up without early exits, ended by idleness, age, logout, a newer login or
// a new password.
#include "session.h"

#include <algorithm>
#include <cerrno>
#include <sys/random.h>

namespace host {

// Makes session tokens and keeps the table of live sessions. open, touch and close each take
// mutex_ before using entries_; open and touch also run drop_ended first, so an ended session
// neither fills a slot nor comes back to life. Tokens are compared with this function, which
// returns early only on a length mismatch and otherwise reads every byte.
bool equal_in_constant_time(const std::string &a, const std::string &b)
{
    if (a.size() != b.size())
        return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

// getrandom may return fewer bytes than asked or be interrupted, so the loop continues from
// filled. An empty result means failure, never a short one.
std::string random_bytes(std::size_t count)
{
    std::string bytes(count, '\0');
    std::size_t filled = 0;
    while (filled < count) {
        ssize_t got = getrandom(bytes.data() + filled, count - filled, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return "";
        filled += static_cast<std::size_t>(got);
    }
    return bytes;
}

std::string hex_of(const std::string &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (unsigned char byte : bytes) {
        hex.push_back(digits[byte >> 4]);
        hex.push_back(digits[byte & 0x0f]);
    }
    return hex;
}

// count is in bytes, so the text is twice as long: 32 bytes give 64 digits.
std::string random_hex(std::size_t count)
{
    std::string bytes = random_bytes(count);
    return bytes.empty() ? bytes : hex_of(bytes);
}

// At least one session is allowed; with a limit of 0, open would look for the idlest entry in an
// empty table.
SessionTable::SessionTable(std::chrono::seconds idle_timeout, std::chrono::seconds lifetime,
                           std::size_t max_sessions, Now now)
    : idle_timeout_(idle_timeout), lifetime_(lifetime),
      max_sessions_(std::max<std::size_t>(max_sessions, 1)), now_(std::move(now))
{
}

// The caller must hold mutex_. Limits are inclusive: with a 600 second idle timeout, an entry last
// used exactly 600 seconds ago is dropped. A changed stamp ends every session opened under the old
// one.
void SessionTable::drop_ended(Clock::time_point now, const PasswordStamp &stamp)
{
    std::erase_if(entries_, [&](const Entry &entry) {
        return now - entry.last_use >= idle_timeout_ || now - entry.opened >= lifetime_ ||
               entry.stamp != stamp;
    });
}

std::string SessionTable::open(const PasswordStamp &stamp)
{
    std::string token = random_hex(32);
    if (token.empty())
        return token;
    std::lock_guard<std::mutex> lock(mutex_);
    const Clock::time_point now = now_();
    drop_ended(now, stamp);
    // Checked after drop_ended, so a live session is pushed out only when live ones alone fill the
    // table.
    if (entries_.size() >= max_sessions_) {
        auto idlest = std::min_element(entries_.begin(), entries_.end(),
                                       [](const Entry &a, const Entry &b) {
                                           return a.last_use < b.last_use;
                                       });
        entries_.erase(idlest);
    }
    entries_.push_back({token, now, now, stamp});
    return token;
}

bool SessionTable::touch(const std::string &token, const PasswordStamp &stamp)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const Clock::time_point now = now_();
    drop_ended(now, stamp);
    // Every entry is compared, found or not, so the time taken does not
    // tell how many leading entries failed.
    Entry *found = nullptr;
    for (Entry &entry : entries_) {
        if (equal_in_constant_time(entry.token, token))
            found = &entry;
    }
    if (!found)
        return false;
    // Only last_use moves; opened stays, so constant use cannot outlast lifetime_.
    found->last_use = now;
    return true;
}

void SessionTable::close(const std::string &token)
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::erase_if(entries_,
                  [&](const Entry &entry) { return equal_in_constant_time(entry.token, token); });
}

} // namespace host
