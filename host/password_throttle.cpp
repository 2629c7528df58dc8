// password_throttle.cpp - the failure counts per client and their delays.
#include "password_throttle.h"

#include <algorithm>

namespace host {
namespace {

// Keeps a failure count, a penalty end and a checking mark per client, all under one mutex. A
// login is first admitted, which sets the mark, and its outcome then clears the mark or drops the
// entry. Until then the client's other logins are answered busy, and after a failure they must
// wait out the penalty.
constexpr std::chrono::milliseconds first_delay{500};
constexpr std::chrono::milliseconds longest_delay{16000};
constexpr std::chrono::minutes forget_after{15};
constexpr int most_counted_failures = 64;

} // namespace

LoginThrottle::LoginThrottle(std::size_t most_clients, Now now)
    : most_clients_(std::max<std::size_t>(most_clients, 1)), now_(std::move(now))
{
}

// One failure gives 500 ms, two 1000 ms, and six or more 16000 ms; the loop stops at the limit, so
// a large count cannot overflow.
std::chrono::milliseconds LoginThrottle::delay_for(int failures)
{
    if (failures <= 0)
        return std::chrono::milliseconds{0};
    std::chrono::milliseconds delay = first_delay;
    for (int seen = 1; seen < failures && delay < longest_delay; ++seen)
        delay *= 2;
    return std::min(delay, longest_delay);
}

void LoginThrottle::forget_stale(Client &client, Clock::time_point now) const
{
    if (client.failures > 0 && now - client.last_failure >= forget_after)
        client.failures = 0;
}

// Forgets the client whose last failure is oldest, never one being checked.
void LoginThrottle::make_room()
{
    while (clients_.size() >= most_clients_) {
        auto oldest = clients_.end();
        for (auto it = clients_.begin(); it != clients_.end(); ++it) {
            if (!it->second.checking &&
                (oldest == clients_.end() || it->second.last_failure < oldest->second.last_failure))
                oldest = it;
        }
        // Every client is being checked, so the table grows past its limit for now.
        if (oldest == clients_.end())
            return;
        clients_.erase(oldest);
    }
}

LoginThrottle::Admission LoginThrottle::admit(const std::string &client)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const Clock::time_point now = now_();
    auto found = clients_.find(client);
    if (found == clients_.end()) {
        make_room();
        found = clients_.emplace(client, Client{}).first;
    }
    Client &state = found->second;
    Admission admission;
    if (state.checking) {
        admission.verdict = Admission::busy;
    } else if (now < state.penalty_end) {
        admission.verdict = Admission::wait;
        // Rounded up, so a remaining 0.2 ms is reported as 1 ms and never as no wait.
        admission.retry_after =
            std::chrono::ceil<std::chrono::milliseconds>(state.penalty_end - now);
    } else {
        forget_stale(state, now);
        // Set under the same lock as the test above, so two logins of one client cannot both be
        // admitted.
        state.checking = true;
        admission.failures = state.failures;
    }
    return admission;
}

std::chrono::milliseconds LoginThrottle::record_failure(const std::string &client)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const Clock::time_point now = now_();
    Client &state = clients_[client];
    forget_stale(state, now);
    state.failures = std::min(state.failures + 1, most_counted_failures);
    state.last_failure = now;
    state.checking = false;
    const std::chrono::milliseconds delay = delay_for(state.failures);
    // Counted from the failure, not from the admission, so the time spent hashing does not shorten
    // the penalty.
    state.penalty_end = now + delay;
    return delay;
}

void LoginThrottle::record_success(const std::string &client)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Dropping the entry clears the failures and the mark together.
    clients_.erase(client);
}

void LoginThrottle::record_unchecked(const std::string &client)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = clients_.find(client);
    if (found == clients_.end())
        return;
    found->second.checking = false;
    // A client without failures has nothing worth remembering; one with failures keeps its count.
    if (found->second.failures == 0)
        clients_.erase(found);
}

} // namespace host
