// New section numbers: the random draw's first number, what follows a
// taken one, a crowded package, and the upward count of imports.
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "frame/store.h"
#include "package/identifiers.h"
#include "support/sandbox.h"

using namespace testing_support;

namespace {

// Held constant so that the test and the code under it can seed from the same moment and reach the
// same draws.
constexpr std::time_t fixed_time = 1766400000;
std::time_t fixed_clock(std::time_t *) { return fixed_time; }

// Repeats the draw by hand: seeds with count plus the fixed time, then keeps the last of nth + 1
// values, each mapped to 1..10000. nth counts from zero, so 1 gives the second draw. Each call
// reseeds the process-wide generator and starts its sequence over.
int expected_draw(int count, int nth)
{
    std::srand(static_cast<unsigned>(count + fixed_time));
    int value = 0;
    for (int i = 0; i <= nth; ++i)
        value = std::rand() % 10000 + 1;
    return value;
}

// Leaves out the numbers skip_from..skip_to. With the defaults every n is above -1, so nothing is
// skipped.
std::string peers_file(int count, int skip_from = 0, int skip_to = -1)
{
    std::string text;
    for (int n = 1; n <= count; ++n)
        if (n < skip_from || n > skip_to)
            text += "config peers 'peer_" + std::to_string(n) + "'\n\toption group_id '1'\n";
    return text;
}

} // namespace

TEST(RandomDraw, FirstNumberFollowsSeedOfCountAndTime)
{
    Sandbox sandbox;
    sandbox.write("/etc/config/wireguard", "config peers 'peer_20001'\nconfig peers 'peer_20002'\n"
                                           "config peers 'peer_20003'\n");
    wg::Store store{"wireguard"};
    EXPECT_EQ(wg::draw_number(store, wg::peer_draw(), fixed_clock), expected_draw(3, 0));
}

TEST(RandomDraw, TakenNumberIsFollowedByTheNextDraw)
{
    Sandbox sandbox;
    const int first = expected_draw(1, 0);
    sandbox.write("/etc/config/wireguard", "config peers 'peer_" + std::to_string(first) + "'\n");
    wg::Store store{"wireguard"};
    // One section is stored, so the seed count is 1, as in the call that chose the taken number.
    const std::optional<int> drawn = wg::draw_number(store, wg::peer_draw(), fixed_clock);
    EXPECT_NE(drawn, first);
    EXPECT_EQ(drawn, expected_draw(1, 1));
}

TEST(RandomDraw, CrowdedPackageGetsTheLowestFreeNumber)
{
    Sandbox sandbox;
    // Everything taken but 4711..4713.
    sandbox.write("/etc/config/wireguard", peers_file(10000, 4711, 4713));
    wg::Store store{"wireguard"};
    const std::optional<int> drawn = wg::draw_number(store, wg::peer_draw(), fixed_clock);
    // Any of the three gaps passes. An empty optional compares below every number, so finding none
    // fails here.
    EXPECT_GE(drawn, 4711);
    EXPECT_LE(drawn, 4713);

    sandbox.write("/etc/config/wireguard", peers_file(10000));
    wg::Store full{"wireguard"};
    EXPECT_EQ(wg::draw_number(full, wg::peer_draw(), fixed_clock), std::nullopt);
}

TEST(UpwardCount, SkipsEveryTakenNumber)
{
    Sandbox sandbox;
    sandbox.write("/etc/config/wireguard",
                  "config peers 'peer_2004'\nconfig peers 'peer_2005'\nconfig groups 'peer_2007'\n");
    wg::Store store{"wireguard"};
    wg::UpwardCount count(store, 2003);
    // Counting starts after 2003 and passes 2004 and 2005. The next call goes on from 2006
    // although nothing was stored under it.
    EXPECT_EQ(count.next(), 2006);
    EXPECT_EQ(count.next(), 2008);  // a section of any type takes the name
    EXPECT_EQ(count.next(), 2009);
}
