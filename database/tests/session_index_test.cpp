// The bit masks of session and client indices: one rule for both.

#include <gtest/gtest.h>

#include <cstdint>

#include "catalogue/SessionIx.h"
#include "client/types/ClientIx.h"

namespace trel {
namespace session_index_test {

TEST(IndexBitmask, TwoShiftedByTheIndexModThirtyTwoWidenedWithItsSign)
{
    struct bitmask_case {
        std::uint64_t ix;
        std::int64_t mask;
    };
    const bitmask_case cases[] = {
        {0, 2},
        {1, 4},
        {29, std::int64_t(1) << 30},
        {30, -(std::int64_t(1) << 31)}, // the 32-bit sign bit alone, copied into the upper half
        {31, 0},                        // shifted out of 32 bits
        {32, 2},
        {61, std::int64_t(1) << 30},
        {~std::uint64_t(0), 0}, // none: 63 mod 32 is 31
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SessionIx(c.ix).bitmask(), c.mask) << "session index " << c.ix;
        EXPECT_EQ(ClientIx(c.ix).bitmask(), c.mask) << "client index " << c.ix;
    }
    static_assert(SessionIx(30).bitmask() == ClientIx(30).bitmask());
}

} // namespace session_index_test
} // namespace trel
