#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "rfx/block_pool.h"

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

} // namespace rfx_block_pool_test
