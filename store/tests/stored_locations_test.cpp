// The locations of stored objects as loaded from the transaction index:
// found by id, replaced by later records, taken out for good, and the memory
// given back as they go.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "store/stored_locations.h"

namespace {

using trel::obj_id;
using trel::stored_locations;

// Checks a table that maps object ids to stored locations through puts, replacements, takes,
// compaction and clearing. Each expected location is computed from a small number n, so a test
// need only remember which n it put under an id: n = 10 gives pos 1000, size 103, ix_object 104,
// txid 11 and flags 0. The id lists come from fixed seeds, so a failing run repeats. Lookups go by
// id throughout, which keeps the checks independent of where the table holds an entry.
stored_locations::location at(std::uint64_t n)
{
    return {n * 100, std::int64_t(n % 7 + 100), std::int64_t(96 + n % 3 * 8), n + 1, std::int16_t(n % 2)};
}

void expect_at(const stored_locations& t, std::uint64_t id, std::uint64_t n)
{
    const auto found = t.find(obj_id(id));
    // A fatal check, because the lines below dereference the optional. It leaves only this helper,
    // so the calling test goes on to its next id.
    ASSERT_TRUE(found.has_value()) << id;
    const stored_locations::location want = at(n);
    EXPECT_EQ(found->pos, want.pos) << id;
    EXPECT_EQ(found->size.value(), want.size.value()) << id;
    EXPECT_EQ(found->ix_object.value(), want.ix_object.value()) << id;
    EXPECT_EQ(found->txid, want.txid) << id;
    EXPECT_EQ(found->flags, want.flags) << id;
}

// Ids as the store meets them: consecutive runs, scattered values, and the
// two ids with a meaning of their own.
std::vector<std::uint64_t> ids_of_kind(const char* kind, std::size_t n)
{
    std::vector<std::uint64_t> ids;
    // Seeding with the count gives the same scattered ids for the same n on every run.
    std::mt19937_64 random(n);
    for (std::size_t i = 0; i < n; ++i)
        ids.push_back(std::string(kind) == "consecutive" ? 0x0100000000000000ULL + i : random());
    // The two special ids replace the first two generated ones, so the list still has n ids; lists
    // of none or one go without them.
    if (n >= 2) {
        ids[0] = 0;
        ids[1] = ~std::uint64_t(0);
    }
    return ids;
}

TEST(StoredLocations, FindsEveryIdPutAndTheLatestLocationOfEach)
{
    for (const char* kind : {"consecutive", "scattered"})
        for (std::size_t n : {0u, 1u, 2u, 100u, 5000u}) {
            SCOPED_TRACE(testing::Message() << kind << " " << n);
            const std::vector<std::uint64_t> ids = ids_of_kind(kind, n);
            stored_locations t;
            // The offset of 10000 is above the largest index, 4999, so a replaced location can't
            // be mistaken for any first one: id 3 in the list moves from pos 300 to pos 1000300.
            for (std::size_t i = 0; i < ids.size(); ++i)
                t.put(obj_id(ids[i]), at(i));
            // A later transaction names a newer record of every third id.
            for (std::size_t i = 0; i < ids.size(); i += 3)
                t.put(obj_id(ids[i]), at(i + 10000));
            t.shrink();
            // Replacing a location must not add an entry, so the size stays at the number of
            // distinct ids.
            EXPECT_EQ(t.size(), ids.size());
            for (std::size_t i = 0; i < ids.size(); ++i)
                expect_at(t, ids[i], i % 3 == 0 ? i + 10000 : i);
            EXPECT_FALSE(t.find(obj_id(0x5555)).has_value());
            // Counting by id tells the two faults apart: a skipped id makes the map too small, and
            // one listed twice has a count of 2.
            std::map<std::uint64_t, std::uint64_t> listed;
            t.for_each([&](const obj_id& id, const stored_locations::location&) { ++listed[id.value()]; });
            EXPECT_EQ(listed.size(), ids.size());
            for (const auto& [id, times] : listed)
                EXPECT_EQ(times, 1u) << id;
        }
}

TEST(StoredLocations, TakenIdsGoAndTheOthersStayFoundInAnyOrder)
{
    constexpr std::size_t n = 4000;
    const std::vector<std::uint64_t> ids = ids_of_kind("scattered", n);
    std::vector<std::size_t> order(n);
    for (std::size_t i = 0; i < n; ++i)
        order[i] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937_64(7));

    stored_locations t;
    for (std::size_t i = 0; i < n; ++i)
        t.put(obj_id(ids[i]), at(i));
    t.shrink();
    // Measured after the shrink with all 4000 entries in place, as the yardstick for the memory
    // check halfway through.
    const std::size_t full = t.bytes_held();
    std::vector<bool> taken(n, false);
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t i = order[k];
        ASSERT_TRUE(t.take(obj_id(ids[i])));
        EXPECT_FALSE(t.take(obj_id(ids[i]))) << "taken once";
        taken[i] = true;
        // Compaction is left to the caller, so the loop asks after every take, before any lookup
        // or memory check.
        if (t.compact_due())
            t.compact();
        // Taking moves entries of a probe run: check all now and then.
        if (k % 397 == 0 || k + 1 == n)
            for (std::size_t j = 0; j < n; ++j) {
                if (taken[j]) {
                    ASSERT_FALSE(t.find(obj_id(ids[j])).has_value()) << j;
                } else {
                    expect_at(t, ids[j], j);
                }
            }
        // The size drops with the take itself, whether or not a compaction followed.
        ASSERT_EQ(t.size(), n - k - 1);
        // True once, at k = 2000, when 2001 of the 4000 ids are taken and 1999 remain.
        if (k + 1 == n / 2 + 1) {
            EXPECT_LE(t.bytes_held(), full / 2 + 64) << "half taken: the array and table are made anew";
        }
    }
    EXPECT_EQ(t.size(), 0u);
    EXPECT_TRUE(t.empty());
    EXPECT_EQ(t.bytes_held(), 0u) << "all taken: nothing is held";
    int listed = 0;
    t.for_each([&](const obj_id&, const stored_locations::location&) { ++listed; });
    EXPECT_EQ(listed, 0);
}

TEST(StoredLocations, TakenEntriesAreNotListedBeforeTheyAreCompacted)
{
    stored_locations t;
    for (std::uint64_t id = 1; id <= 10; ++id)
        t.put(obj_id(id), at(id));
    EXPECT_FALSE(t.take(obj_id(99)));
    for (std::uint64_t id : {2u, 5u, 9u})
        ASSERT_TRUE(t.take(obj_id(id)));
    EXPECT_FALSE(t.compact_due()) << "three of ten taken";
    std::vector<std::uint64_t> listed;
    t.for_each([&](const obj_id& id, const stored_locations::location&) { listed.push_back(id.value()); });
    // Sorted first, so the test doesn't depend on the order in which entries are listed.
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::uint64_t>{1, 3, 4, 6, 7, 8, 10}));
    // Clearing happens while taken entries are still uncompacted; id 1 was never taken, so only
    // the clear can make it go.
    t.clear();
    EXPECT_EQ(t.size(), 0u);
    EXPECT_FALSE(t.find(obj_id(1)).has_value());
}

} // namespace
