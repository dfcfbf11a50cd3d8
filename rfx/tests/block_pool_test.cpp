#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <vector>

#include "rfx/containers/block_pool.h"

namespace rfx_block_pool_test {

struct state {
    int version = 0;
    std::string name;
};

TEST(block_pool, a_place_given_back_is_taken_again_as_a_new_value)
{
    trel::block_pool<state> pool;
    state* a = pool.take();
    a->version = 7;
    a->name = "a name longer than the short-string buffer";
    pool.give(a);
    state* b = pool.take();
    EXPECT_EQ(b, a);
    EXPECT_EQ(b->version, 0);
    EXPECT_EQ(b->name, "");
}

TEST(block_pool, reserved_places_and_blocks_outgrown_give_distinct_values)
{
    // Past a reservation and past several blocks, no place is handed out
    // twice while in use; what a block had left when a larger one was
    // reserved is still taken.
    trel::block_pool<state> pool;
    std::set<state*> taken;
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(taken.insert(pool.take()).second);
    pool.reserve(1000);
    EXPECT_GE(pool.spare(), 1000u);
    for (int i = 0; i < 2000; ++i) {
        state* s = pool.take();
        ASSERT_TRUE(taken.insert(s).second);
        s->version = i;
    }
    pool.clear();
    EXPECT_EQ(pool.spare(), 0u);
}

TEST(block_pool, recycled_blocks_give_fresh_values_and_no_place_twice)
{
    // Filled over several blocks (one of them reserved), recycled, filled
    // again past what it kept: the kept places come first, each once and as
    // a new value, then a new block; a place given back is taken first.
    trel::block_pool<state> pool;
    std::set<state*> first;
    pool.reserve(300);
    for (int i = 0; i < 1000; ++i) {
        state* s = pool.take();
        first.insert(s);
        s->version = i + 1;
        s->name = "a name longer than the short-string buffer";
    }
    pool.recycle();
    EXPECT_GE(pool.spare(), 1000u);
    std::set<state*> second;
    for (int i = 0; i < 1500; ++i) {
        state* s = pool.take();
        ASSERT_TRUE(second.insert(s).second) << i;
        EXPECT_EQ(s->version, 0) << i;
        EXPECT_EQ(s->name, "") << i;
        s->version = -1;
        if (i < 1000) {
            EXPECT_EQ(first.count(s), 1u) << "a kept place is taken before a new block: " << i;
        }
    }
    state* given = *second.begin();
    pool.give(given);
    EXPECT_EQ(pool.take(), given);
    // A reservation after a recycle counts the kept places.
    pool.recycle();
    const std::size_t kept = pool.spare();
    pool.reserve(kept);
    EXPECT_EQ(pool.spare(), kept);
    pool.reserve(kept + 10);
    EXPECT_GE(pool.spare(), kept + 10);
    std::set<state*> third;
    for (std::size_t i = 0; i < kept + 10; ++i)
        ASSERT_TRUE(third.insert(pool.take()).second) << i;
}

// A reservation of a large read's page takes whole huge pages where arrays
// are mapped, and the rest of them serves the next reservation without a
// new block; a small one takes what it asks for.
TEST(block_pool, a_large_reservation_fills_whole_huge_pages)
{
    using place = std::array<char, 48>;
    const std::size_t per_huge = trel::large_memory::huge_from / sizeof(place);
    trel::block_pool<place> pool;
    pool.reserve(2000);
    const std::size_t spare = pool.spare();
    EXPECT_EQ(spare, trel::large_memory::maps_arrays ? per_huge : 2000u);
    std::set<place*> taken;
    for (std::size_t i = 0; i < 2000; ++i)
        ASSERT_TRUE(taken.insert(pool.take()).second);
    EXPECT_EQ(pool.spare(), spare - 2000);

    trel::block_pool<place> small;
    small.reserve(10);
    EXPECT_LT(small.spare(), per_huge);
}

} // namespace rfx_block_pool_test
