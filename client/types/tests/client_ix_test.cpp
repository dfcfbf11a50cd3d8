// Client indices: order, stepping and the session bit mask.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "client/types/ClientIx.h"

namespace {

using trel::ClientIx;

TEST(ClientIx, BitmaskWrapsAtThirtyTwoAndCarriesTheSignOfTheLowHalf)
{
    struct bitmask_case {
        unsigned long ix;
        std::int64_t mask;
    };
    // Each index from 32 on repeats the one 32 below it: 62 mod 32 is 30, and 2 shifted by 30 is
    // 0x80000000, which widens to -2^31.
    const bitmask_case cases[] = {
        {0, 2},
        {1, 4},
        {29, std::int64_t(1) << 30},
        {30, -(std::int64_t(1) << 31)}, // only the 32-bit sign bit is set
        {31, 0},                        // shifted out of 32 bits
        {32, 2},
        {33, 4},
        {62, -(std::int64_t(1) << 31)},
        {~0ul, 0}, // none: 63 mod 32 is 31
    };
    for (const auto& c : cases)
        EXPECT_EQ(ClientIx(c.ix).bitmask(), c.mask) << "index " << c.ix;
}

TEST(ClientIx, NoneIsAllOnesAndOrdersAfterEveryOtherIndex)
{
    EXPECT_EQ(static_cast<unsigned long>(ClientIx::none), std::numeric_limits<unsigned long>::max());
    // Read as a signed number, none would be -1 and sort below 0 and 5, so these cases fail if the
    // comparison loses its unsignedness. The last value is the direct neighbour of none.
    for (const unsigned long ix : {0ul, 5ul, 1ul << 63, ~0ul - 1}) {
        EXPECT_TRUE(ClientIx(ix) < ClientIx::none) << ix;
        EXPECT_TRUE(ClientIx::none > ClientIx(ix)) << ix;
        EXPECT_FALSE(ClientIx(ix) == ClientIx::none) << ix;
    }
    // The order has to be strict: an index is not less than itself.
    EXPECT_FALSE(ClientIx::none < ClientIx::none);
}

TEST(ClientIx, ComparesAsUnsignedNumbers)
{
    // The top bit set must not make an index negative.
    const ClientIx high(1ul << 63);
    const ClientIx low(7);
    EXPECT_TRUE(low < high);
    EXPECT_TRUE(high > low);
    EXPECT_FALSE(high < low);
    EXPECT_TRUE(ClientIx() == ClientIx(0));
}

TEST(ClientIx, SteppingChangesTheIndexItselfAndHandsItBack)
{
    ClientIx ix(4);
    ClientIx& up = ix++;
    EXPECT_EQ(&up, &ix);
    EXPECT_EQ(static_cast<unsigned long>(ix), 5ul);
    // A usual postfix operator would hand back the old value 5; this one yields the 4 it has just
    // stepped to.
    EXPECT_EQ(static_cast<unsigned long>(ix--), 4ul);
    EXPECT_EQ(static_cast<unsigned long>(ix), 4ul);

    ClientIx last = ClientIx::none;
    // Unsigned arithmetic wraps, so stepping past the highest index gives 0.
    last++;
    EXPECT_TRUE(last == ClientIx(0));
}

} // namespace
