// session_test.cpp - session tokens and the login throttle, on a clock the
// test moves by hand.
#include <set>

#include <gtest/gtest.h>

#include "password_throttle.h"
#include "session.h"

namespace {

using namespace std::chrono_literals;

struct ManualClock {
    std::chrono::steady_clock::time_point now{};
    auto reader()
    {
        return [this] { return now; };
    }
};

TEST(WebSessions, LiveWhileUsedAndEndedByIdleness)
{
    ManualClock clock;
    host::SessionTable sessions(600s, 8, clock.reader());
    const std::string token = sessions.open();
    ASSERT_EQ(token.size(), 64u);
    clock.now += 599s;
    EXPECT_TRUE(sessions.touch(token));  // use restarts the idle time
    clock.now += 599s;
    EXPECT_TRUE(sessions.touch(token));
    clock.now += 600s;
    EXPECT_FALSE(sessions.touch(token));
    EXPECT_FALSE(sessions.touch(""));
    EXPECT_FALSE(sessions.touch(token.substr(0, 63)));
}

TEST(WebSessions, ANewLoginPushesOutTheIdlestWhenFull)
{
    ManualClock clock;
    host::SessionTable sessions(600s, 2, clock.reader());
    const std::string oldest = sessions.open();
    clock.now += 1s;
    const std::string middle = sessions.open();
    clock.now += 1s;
    EXPECT_TRUE(sessions.touch(oldest));
    const std::string newest = sessions.open();
    EXPECT_TRUE(sessions.touch(oldest));
    EXPECT_FALSE(sessions.touch(middle));
    EXPECT_TRUE(sessions.touch(newest));
    sessions.close(newest);
    EXPECT_FALSE(sessions.touch(newest));
}

TEST(WebSessions, TokensAreRandomHex)
{
    host::SessionTable sessions(600s, 64);
    std::set<std::string> seen;
    for (int i = 0; i < 32; ++i) {
        std::string token = sessions.open();
        EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
        seen.insert(token);
    }
    EXPECT_EQ(seen.size(), 32u);
}

TEST(WebSessions, ConstantTimeComparisonIsStillAComparison)
{
    EXPECT_TRUE(host::equal_in_constant_time("abc", "abc"));
    EXPECT_FALSE(host::equal_in_constant_time("abc", "abd"));
    EXPECT_FALSE(host::equal_in_constant_time("abc", "abcd"));
    EXPECT_TRUE(host::equal_in_constant_time("", ""));
}

TEST(WebLoginThrottle, DelaysDoubleUpToTheLongest)
{
    const std::vector<std::pair<int, long>> schedule = {
        {0, 0}, {1, 500}, {2, 1000}, {3, 2000}, {4, 4000}, {5, 8000}, {6, 16000}, {7, 16000}, {64, 16000},
    };
    for (const auto &[failures, milliseconds] : schedule)
        EXPECT_EQ(host::LoginThrottle::delay_for(failures).count(), milliseconds) << failures;
}

TEST(WebLoginThrottle, FailuresInARowAreForgottenAfterSuccessOrAQuietQuarterHour)
{
    ManualClock clock;
    host::LoginThrottle throttle(clock.reader());
    EXPECT_EQ(throttle.record_failure().count(), 500);
    EXPECT_EQ(throttle.record_failure().count(), 1000);
    throttle.record_success();
    EXPECT_EQ(throttle.record_failure().count(), 500);
    clock.now += 14min;
    EXPECT_EQ(throttle.record_failure().count(), 1000);
    clock.now += 15min;
    EXPECT_EQ(throttle.record_failure().count(), 500);
}

} // namespace
