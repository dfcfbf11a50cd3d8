// A session's pending query result: refilled by selects, paged by fetches.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "server/types/query_result.h"

namespace trel {
namespace {

// Gives consecutive ids starting at first: ids(50, 2) is 50 and 51, and a count of 0 gives an
// empty list.
std::vector<obj_id> ids(std::uint64_t first, std::uint64_t count)
{
    std::vector<obj_id> out;
    for (std::uint64_t i = 0; i < count; ++i)
        out.emplace_back(first + i);
    return out;
}

TEST(query_result, BatchesComeOffTheFrontInOrderAndTheQuerySizeStays)
{
    struct paging_case {
        const char* name;
        std::uint64_t matched;
        std::vector<std::uint64_t> asked; // batch sizes asked for, in turn
        std::vector<std::uint64_t> got;
    };
    // Both lists of a case need the same length because one index walks them. In the first, 25000
    // ids give 10000, 10000 and 5000, and the fourth request shows that an exhausted result
    // answers with an empty batch.
    const paging_case cases[] = {
        {"25000 matched, batches of 10000", 25000, {10000, 10000, 10000, 10000}, {10000, 10000, 5000, 0}},
        {"a batch larger than what is left", 3, {10}, {3}},
        {"batches of one", 3, {1, 1, 1, 1}, {1, 1, 1, 0}},
        {"a batch of none", 4, {0, 4}, {0, 4}},
        {"nothing matched", 0, {5}, {0}},
    };
    for (const paging_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<obj_id> all = ids(100, c.matched);
        query_result q;
        q.assign(all.begin(), all.end());
        std::uint64_t next = 0;
        for (std::size_t i = 0; i < c.asked.size(); ++i) {
            const std::vector<obj_id> batch = q.take(c.asked[i]);
            // A wrong size ends the test here, before it is used to cut the expected range out of
            // all.
            ASSERT_EQ(batch.size(), c.got[i]) << "batch " << i;
            EXPECT_EQ(batch, std::vector<obj_id>(all.begin() + std::ptrdiff_t(next),
                                                 all.begin() + std::ptrdiff_t(next + batch.size())));
            next += batch.size();
            // Only the remainder shrinks: after the first 10000 of 25000, left is 15000 while the
            // query size is still 25000.
            EXPECT_EQ(q.left(), c.matched - next);
            EXPECT_EQ(q.query_size(), c.matched);
        }
    }
}

TEST(query_result, NewSelectReplacesWhatWasNeverFetched)
{
    query_result q;
    const std::vector<obj_id> first = ids(1, 5), second = ids(50, 2);
    q.assign(first.begin(), first.end());
    q.take(2);
    // Three of the five ids are still waiting here. The second selection discards them, so 2 are
    // left rather than 5.
    q.assign(second.begin(), second.end());
    EXPECT_EQ(q.left(), 2u);
    EXPECT_EQ(q.query_size(), 2u);
    EXPECT_EQ(q.take(10), second);

    q.assign(first.begin(), first.end());
    // Clearing goes further than fetching everything, because it also resets the query size to 0.
    q.clear();
    EXPECT_EQ(q.left(), 0u);
    EXPECT_EQ(q.query_size(), 0u);
    EXPECT_TRUE(q.take(1).empty());
}

// A record left idle keeps no memory once nothing is left to hand out, or
// once the connection that fetched from it went.
TEST(query_result, MemoryGoesWhenTheSelectionIsHandedOutOrItsConnectionWent)
{
    const std::vector<obj_id> all = ids(1, 10000);
    // The same holder goes to hold and to settle, so both calls name the same connection.
    const query_result::holder connection{&all, 40000};
    struct release_case {
        const char* name;
        void (*end)(query_result& q, const query_result::holder& by);
        std::uint64_t query_size_after;
    };
    // The query size outlives the ids in each case but the count, which clears the record and so
    // expects 0.
    const release_case cases[] = {
        {"taken in batches to the end",
         [](query_result& q, const query_result::holder&) {
             // Batches of 3000 out of 10000 take four rounds, the last giving 1000.
             while (q.left() > 0)
                 q.take(3000);
         },
         10000},
        {"held whole and settled by the next request",
         [](query_result& q, const query_result::holder& by) {
             // The argument is evaluated before the call, so all 10000 ids are held, and settling
             // by the same holder then finishes them.
             q.hold(q.left(), by);
             q.settle(by);
         },
         10000},
        {"emptied by a count", [](query_result& q, const query_result::holder&) { q.clear(); }, 0},
        {"dropped with a batch held and ids left",
         [](query_result& q, const query_result::holder& by) {
             // Part of the selection is held and part still waits, so drop has to release both.
             q.hold(2000, by);
             q.drop();
         },
         10000},
    };
    for (const release_case& c : cases) {
        SCOPED_TRACE(c.name);
        query_result q;
        q.assign(all.begin(), all.end());
        // Shows that memory was in use beforehand, so the zero below proves a release.
        EXPECT_GE(q.memory(), all.size() * sizeof(obj_id));
        c.end(q, connection);
        EXPECT_EQ(q.memory(), 0u);
        EXPECT_EQ(q.left(), 0u);
        EXPECT_EQ(q.unfetched(), 0u);
        EXPECT_EQ(q.query_size(), c.query_size_after);
        EXPECT_TRUE(q.take(1).empty());
    }
    // While ids are left they stay.
    query_result q;
    q.assign(all.begin(), all.end());
    // One id of 10000 remains, which must keep its memory. Asking for five then returns just id
    // 10000.
    q.take(9999);
    EXPECT_GT(q.memory(), 0u);
    EXPECT_EQ(q.take(5), ids(10000, 1));
}

} // namespace
} // namespace trel
