// The ids a database's indices must take in again after it was saved at a
// transaction: those whose newest version is later, before and after a reopen.

#include <gtest/gtest.h>

#include "store/tests/cache_test_support.h"

namespace {

using namespace trel;
using namespace trel::testkit;

TEST(StoreChanges, IdsChangedAfterATransactionBeforeAndAfterReopen)
{
    store_fixture f;
    {
        session_in s(f.cache);
        commit_records(*f.cache, s.s, {1, 2}, {record_of(1, 0, 10), record_of(2, 0, 20)}); // tx 1
        commit_records(*f.cache, s.s, {3}, {record_of(3, 0, 30)});                        // tx 2
        commit_records(*f.cache, s.s, {1}, {record_of(1, 1, 11)});                        // tx 3
        erase_ids(*f.cache, s.s, {2});                                                     // tx 4
    }
    struct changes_case {
        std::uint64_t after;
        std::vector<std::uint64_t> ids;
    };
    const changes_case cases[] = {{0, {1, 2, 3}}, {1, {1, 2, 3}}, {2, {1, 2}}, {3, {2}}, {4, {}}, {9, {}}};
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "as committed" : "after reopen");
        session_in s(f.cache);
        for (const changes_case& c : cases) {
            SCOPED_TRACE(c.after);
            EXPECT_EQ(f.cache->ids_changed_after(s.s, c.after), ids_of(c.ids));
            EXPECT_FALSE(s.s.reading.load());
        }
        f.reopen();
    }
    // Transactions after the reopen are listed with those read back.
    session_in s(f.cache);
    commit_records(*f.cache, s.s, {4}, {record_of(4, 0, 40)});
    EXPECT_EQ(f.cache->ids_changed_after(s.s, 3), ids_of({2, 4}));
    // A reading session keeps its snapshot: a later commit is not listed.
    f.cache->reader_entry(s.s);
    session_in other(f.cache);
    commit_records(*f.cache, other.s, {5}, {record_of(5, 0, 50)});
    EXPECT_EQ(f.cache->ids_changed_after(s.s, 4), ids_of({4}));
    EXPECT_TRUE(s.s.reading.load());
    f.cache->reader_exit(s.s);
    EXPECT_EQ(f.cache->ids_changed_after(s.s, 4), ids_of({4, 5}));
}

} // namespace
