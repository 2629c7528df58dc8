// session_test.cpp - session tokens and the login throttle, on a clock the
// test moves by hand.
#include <set>

#include <gtest/gtest.h>

#include "password_throttle.h"
#include "session.h"

namespace {

using namespace std::chrono_literals;
using Admission = host::LoginThrottle::Admission;

// The reader captures the address of the clock, so the clock must outlive the table or throttle
// that holds it and must not be moved. Each test therefore declares it first.
struct ManualClock {
    std::chrono::steady_clock::time_point now{};
    auto reader()
    {
        return [this] { return now; };
    }
};

// Stamps stand for the state of the password a session was opened under. These two differ in their
// second, fourth and fifth values.
const host::PasswordStamp first_password{1, 10, 90, 1000, 1000};
const host::PasswordStamp second_password{1, 11, 90, 2000, 2000};

TEST(WebSessions, LiveWhileUsedAndEndedByIdlenessOrAge)
{
    ManualClock clock;
    // The limits are 600 s idle, 12 h of age and 8 sessions.
    host::SessionTable sessions(600s, 12h, 8, clock.reader());
    const std::string token = sessions.open(first_password);
    ASSERT_EQ(token.size(), 64u);
    clock.now += 599s;
    EXPECT_TRUE(sessions.touch(token, first_password));  // use restarts the idle time
    // Now 1198 s after the opening, well past the idle limit, yet only 599 s after the last use.
    clock.now += 599s;
    EXPECT_TRUE(sessions.touch(token, first_password));
    // Exactly 600 s idle is already too long: the limit itself does not count as live.
    clock.now += 600s;
    EXPECT_FALSE(sessions.touch(token, first_password));
    EXPECT_FALSE(sessions.touch("", first_password));
    EXPECT_FALSE(sessions.touch(token.substr(0, 63), first_password));

    // A page that polls every few seconds still ends twelve hours after
    // its login.
    const std::string polled = sessions.open(first_password);
    const auto opened = clock.now;
    // The last touch falls at 11 h 55 min, as another step would reach 12 h. At 12 h the session
    // is then idle for only 5 min, so its age alone must end it.
    while (clock.now + 5min - opened < 12h) {
        clock.now += 5min;
        ASSERT_TRUE(sessions.touch(polled, first_password));
    }
    clock.now = opened + 12h;
    EXPECT_FALSE(sessions.touch(polled, first_password));
}

TEST(WebSessions, ANewPasswordEndsEverySession)
{
    ManualClock clock;
    host::SessionTable sessions(600s, 12h, 8, clock.reader());
    const std::string one = sessions.open(first_password);
    const std::string two = sessions.open(first_password);
    // One touch under the new stamp is enough to end the other session too, as the next check
    // shows.
    EXPECT_FALSE(sessions.touch(one, second_password));
    EXPECT_FALSE(sessions.touch(two, first_password));  // gone, even under the old stamp
    const std::string three = sessions.open(second_password);
    EXPECT_TRUE(sessions.touch(three, second_password));
    // A password file that is removed ends sessions too.
    EXPECT_FALSE(sessions.touch(three, host::PasswordStamp{}));
}

TEST(WebSessions, ANewLoginPushesOutTheIdlestWhenFull)
{
    ManualClock clock;
    // Room for two sessions only, so the third login has to push one out.
    host::SessionTable sessions(600s, 12h, 2, clock.reader());
    const std::string oldest = sessions.open(first_password);
    clock.now += 1s;
    const std::string middle = sessions.open(first_password);
    clock.now += 1s;
    // This use at 2 s makes the middle session, last used at 1 s, the idlest. What counts is the
    // last use and not the order of opening.
    EXPECT_TRUE(sessions.touch(oldest, first_password));
    const std::string newest = sessions.open(first_password);
    EXPECT_TRUE(sessions.touch(oldest, first_password));
    EXPECT_FALSE(sessions.touch(middle, first_password));
    EXPECT_TRUE(sessions.touch(newest, first_password));
    sessions.close(newest);
    EXPECT_FALSE(sessions.touch(newest, first_password));
}

TEST(WebSessions, TokensAreRandomHex)
{
    // Runs on the default clock. With room for 64, none of the 32 sessions is pushed out.
    host::SessionTable sessions(600s, 12h, 64);
    std::set<std::string> seen;
    for (int i = 0; i < 32; ++i) {
        std::string token = sessions.open(first_password);
        EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
        seen.insert(token);
    }
    // A set drops duplicates, so 32 entries mean that all tokens differ.
    EXPECT_EQ(seen.size(), 32u);
}

TEST(WebSessions, ConstantTimeComparisonIsStillAComparison)
{
    EXPECT_TRUE(host::equal_in_constant_time("abc", "abc"));
    EXPECT_FALSE(host::equal_in_constant_time("abc", "abd"));
    // A shorter text that is a prefix of the other must not count as equal.
    EXPECT_FALSE(host::equal_in_constant_time("abc", "abcd"));
    EXPECT_TRUE(host::equal_in_constant_time("", ""));
}

TEST(WebLoginThrottle, DelaysDoubleUpToTheLongest)
{
    // The delay is 500 doubled for each further failure: the sixth gives 500 * 32 = 16000, the
    // longest. The row with 64 failures guards the limit against overflow, since doubling that
    // often would not fit.
    const std::vector<std::pair<int, long>> schedule = {
        {0, 0}, {1, 500}, {2, 1000}, {3, 2000}, {4, 4000}, {5, 8000}, {6, 16000}, {7, 16000}, {64, 16000},
    };
    for (const auto &[failures, milliseconds] : schedule)
        EXPECT_EQ(host::LoginThrottle::delay_for(failures).count(), milliseconds) << failures;
}

// One failed login of client: admitted, checked, failed.
long fail_once(host::LoginThrottle &throttle, const std::string &client)
{
    // A failure is recorded only after an admission, so the caller must first have let any earlier
    // penalty run out.
    EXPECT_EQ(throttle.admit(client).verdict, Admission::check);
    return static_cast<long>(throttle.record_failure(client).count());
}

TEST(WebLoginThrottle, FailuresInARowAreForgottenAfterSuccessOrAQuietQuarterHour)
{
    ManualClock clock;
    host::LoginThrottle throttle(16, clock.reader());
    EXPECT_EQ(fail_once(throttle, "a"), 500);
    clock.now += 1s;
    EXPECT_EQ(fail_once(throttle, "a"), 1000);
    // Exactly the 1000 ms penalty, so a client is admitted at the moment its wait ends.
    clock.now += 1s;
    EXPECT_EQ(throttle.admit("a").verdict, Admission::check);
    throttle.record_success("a");
    EXPECT_EQ(fail_once(throttle, "a"), 500);
    // One minute short of the quiet time: the count is kept and the next failure costs 1000. After
    // the full 15 min below it is back to 500.
    clock.now += 14min;
    EXPECT_EQ(fail_once(throttle, "a"), 1000);
    clock.now += 15min;
    EXPECT_EQ(fail_once(throttle, "a"), 500);
}

TEST(WebLoginThrottle, AClientWaitsOutItsPenaltyAloneAndOneLoginAtATime)
{
    ManualClock clock;
    host::LoginThrottle throttle(16, clock.reader());
    // Five failures, each followed by just its own penalty. The sixth then gets the longest delay.
    for (int failure = 0; failure < 5; ++failure) {
        fail_once(throttle, "guesser");
        clock.now += host::LoginThrottle::delay_for(failure + 1);
    }
    EXPECT_EQ(fail_once(throttle, "guesser"), 16000);
    // While the penalty runs the guesser is refused unchecked...
    clock.now += 6s;
    const Admission waiting = throttle.admit("guesser");
    EXPECT_EQ(waiting.verdict, Admission::wait);
    // 6 s of the 16 s have passed, so 10 s remain.
    EXPECT_EQ(waiting.retry_after.count(), 10000);
    // ...and the owner is checked at once, first in line.
    const Admission owner = throttle.admit("owner");
    EXPECT_EQ(owner.verdict, Admission::check);
    EXPECT_EQ(owner.failures, 0);
    // A second login of the owner's while the first is checked waits its turn.
    EXPECT_EQ(throttle.admit("owner").verdict, Admission::busy);
    throttle.record_success("owner");
    EXPECT_EQ(throttle.admit("owner").verdict, Admission::check);
    // Ends the admission without a success or a failure, so that the owner is not left with a
    // login in progress.
    throttle.record_unchecked("owner");
    // Once the penalty is over the guesser is checked again, ranked by its
    // failures.
    clock.now += 10s;
    const Admission again = throttle.admit("guesser");
    EXPECT_EQ(again.verdict, Admission::check);
    // The refused attempt during the penalty was not counted: it is still six failures.
    EXPECT_EQ(again.failures, 6);
}

TEST(WebLoginThrottle, RemembersABoundedNumberOfClients)
{
    ManualClock clock;
    // Room for three clients, so the fourth pushes one out.
    host::LoginThrottle throttle(3, clock.reader());
    for (const char *client : {"a", "b", "c", "d"}) {
        fail_once(throttle, client);
        clock.now += 1s;
    }
    // "a" failed longest ago and was forgotten to make room for "d".
    EXPECT_EQ(fail_once(throttle, "a"), 500);
    EXPECT_EQ(throttle.admit("d").verdict, Admission::check);
    // A second failure at 1000 shows that "d" was still remembered, although "a" had come back and
    // needed a place.
    EXPECT_EQ(throttle.record_failure("d").count(), 1000);
}

} // namespace
