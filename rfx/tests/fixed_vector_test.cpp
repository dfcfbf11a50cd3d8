// The referred-id list of stored versions: one block of count and ids, and
// releases that free it once however many are attempted.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "rfx/objects/obj_id.h"
#include "rfx/containers/fixed_vector.h"

namespace {

using id_list = trel::fixed_vector<trel::obj_id, unsigned long>;

TEST(FixedVector, BlockHoldsCountThenIdsInOrder)
{
    for (unsigned long n : {1UL, 3UL, 1000UL}) {
        id_list ids;
        EXPECT_FALSE(ids.has_storage());
        ids.alloc(n);
        ASSERT_TRUE(ids.has_storage()) << n;
        ASSERT_EQ(ids.size(), n);
        for (unsigned long i = 0; i < n; ++i) {
            EXPECT_EQ(ids[i], trel::obj_id()) << "fresh elements are null ids";
            ids[i] = trel::obj_id(0x1000 + i);
        }
        const auto* bytes = static_cast<const unsigned char*>(ids.block());
        std::uint64_t count = 0;
        std::memcpy(&count, bytes, 8);
        EXPECT_EQ(count, n);
        for (unsigned long i = 0; i < n; ++i) {
            std::uint64_t id = 0;
            std::memcpy(&id, bytes + 8 + 8 * i, 8);
            ASSERT_EQ(id, 0x1000 + i) << i;
        }
        std::vector<trel::obj_id> walked(ids.begin(), ids.end());
        EXPECT_EQ(walked.size(), n);
    }
}

TEST(FixedVector, AnEmptyListHoldsNoBlock)
{
    // Most stored versions refer to nothing: each would otherwise hold a
    // heap block of a bare count.
    id_list made(0);
    EXPECT_FALSE(made.has_storage());
    EXPECT_EQ(made.block(), nullptr);
    EXPECT_EQ(made.size(), 0u);
    EXPECT_TRUE(made.empty());
    EXPECT_EQ(made.begin(), made.end());
    EXPECT_EQ(std::vector<trel::obj_id>(made.begin(), made.end()).size(), 0u);

    // Emptied by a new allocation: the old block is released (the leak
    // check sees it otherwise), none is made.
    id_list ids(3);
    ids.alloc(0);
    EXPECT_FALSE(ids.has_storage());
    EXPECT_EQ(ids.size(), 0u);
    ids.alloc(2);
    EXPECT_EQ(ids.size(), 2u);
}

TEST(FixedVector, DestroyFreesOnceAndLeavesAnEmptyList)
{
    id_list ids(4);
    ids.destroy();
    EXPECT_FALSE(ids.has_storage());
    EXPECT_EQ(ids.size(), 0u);
    EXPECT_EQ(ids.begin(), ids.end());
    ids.destroy(); // a second release finds nothing to free

    id_list never_made;
    never_made.destroy();
    EXPECT_FALSE(never_made.has_storage());
}

TEST(FixedVector, AllocReplacesAHeldBlockAndMovesTakeOwnership)
{
    id_list ids(2);
    ids[0] = trel::obj_id(7);
    ids.alloc(5); // the first block is released, not leaked
    EXPECT_EQ(ids.size(), 5u);
    EXPECT_EQ(ids[0], trel::obj_id());

    ids[4] = trel::obj_id(9);
    const void* block = ids.block();
    id_list moved(std::move(ids));
    EXPECT_FALSE(ids.has_storage());
    EXPECT_EQ(moved.block(), block);
    EXPECT_EQ(moved[4], trel::obj_id(9));

    id_list target(3);
    target = std::move(moved);
    EXPECT_EQ(target.block(), block);
    EXPECT_FALSE(moved.has_storage());
    target = std::move(target);
    EXPECT_EQ(target.block(), block) << "moving onto itself keeps the block";
}

TEST(FixedVector, RacingReleasesFreeTheBlockOnce)
{
    // Under the address sanitizer a second free of the block aborts.
    for (int round = 0; round < 50; ++round) {
        id_list ids(16);
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&ids] { ids.destroy(); });
        for (auto& t : threads)
            t.join();
        ASSERT_FALSE(ids.has_storage());
    }
}

TEST(FixedVector, RefusesACountNoBlockCanHold)
{
    id_list ids;
    EXPECT_THROW(ids.alloc(id_list::max_size() + 1), std::bad_array_new_length);
    EXPECT_FALSE(ids.has_storage());
}

} // namespace
