// Buffers kept between uses are emptied with their room, unless one use
// grew them past the bound.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rfx/containers/kept_room.h"

namespace {

template <class C>
void check_kept_room(C c, std::size_t grown_to)
{
    c.resize(grown_to);
    const std::size_t room = c.capacity();
    trel::empty_keeping_room(c, 1000);
    EXPECT_TRUE(c.empty());
    if (room <= 1000)
        EXPECT_EQ(c.capacity(), room) << "room up to the bound stays";
    else
        EXPECT_LE(c.capacity(), 1000u) << "room past the bound goes";
}

TEST(kept_room, stays_up_to_the_bound_and_goes_past_it)
{
    for (const std::size_t n : {0u, 10u, 900u, 1000u, 1001u, 100000u}) {
        SCOPED_TRACE(n);
        check_kept_room(std::vector<int>(), n);
        check_kept_room(std::string(), n);
    }
}

} // namespace
