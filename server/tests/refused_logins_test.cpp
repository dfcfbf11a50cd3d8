// The pace of the answers to refused logins: one per spacing from one
// address, each after those before it, none at all past the longest wait;
// other addresses are not held up.

#include <gtest/gtest.h>

#include <chrono>

#include "server/refused_logins.h"

namespace trel::testkit {
namespace {

using namespace std::chrono_literals;

TEST(refused_logins, EachRefusalFromAnAddressWaitsForThoseBeforeIt)
{
    // Spacings far longer than a loaded machine takes between the calls.
    refused_logins pace(10s, 25s);
    const std::uint32_t a = 0x0100000a, b = 0x0200000a;
    const auto first = pace.wait(a);
    const auto second = pace.wait(a);
    const auto third = pace.wait(a);
    ASSERT_TRUE(first && second && third);
    EXPECT_EQ(*first, refused_logins::clock::duration::zero());
    EXPECT_GT(*second, 5s);
    EXPECT_LE(*second, 10s);
    EXPECT_GT(*third, 15s);
    EXPECT_LE(*third, 20s);
    // The next would wait past the longest wait: not answered, and it takes
    // no turn of those after it.
    EXPECT_FALSE(pace.wait(a));
    EXPECT_FALSE(pace.wait(a));
    // Another address has its own pace.
    const auto other = pace.wait(b);
    ASSERT_TRUE(other);
    EXPECT_EQ(*other, refused_logins::clock::duration::zero());
}

TEST(refused_logins, NoSpacingNoWait)
{
    refused_logins pace(0ms, 5s);
    for (int i = 0; i < 100; ++i) {
        const auto wait = pace.wait(0x0100000a);
        ASSERT_TRUE(wait);
        EXPECT_EQ(*wait, refused_logins::clock::duration::zero());
    }
}

} // namespace
} // namespace trel::testkit
