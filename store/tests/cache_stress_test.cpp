// Many writers and readers on one store at once (run under ThreadSanitizer
// too): writers move one unit between two of a few shared objects per
// transaction, retrying on concurrent updates; readers check that every
// snapshot keeps the sum of all objects at 0 (so never shows part of a
// transaction, or a version later taken off). At the end each object holds
// the acknowledged moves, and a reopen shows the same.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <random>
#include <thread>

#include "error/server_exceptions.h"
#include "store/tests/cache_test_support.h"

namespace {

using namespace trel;
using namespace trel::testkit;

constexpr int writers = 16;
constexpr int readers = 8;
constexpr int moves_per_writer = 12;
constexpr std::uint64_t objects = 6;

TEST(CacheStress, WritersAndReadersKeepEverySnapshotConsistent)
{
    store_fixture f;
    {
        session_in s(f.cache);
        std::vector<std::uint64_t> ids;
        std::vector<std::string> records;
        for (std::uint64_t id = 1; id <= objects; ++id) {
            ids.push_back(id);
            records.push_back(record_of(id, 1, 0));
        }
        commit_records(*f.cache, s.s, ids, records);
    }
    std::atomic<std::int64_t> expected[objects + 1] = {};
    std::atomic<bool> writing{true};
    std::atomic<int> bad_snapshots{0};
    std::atomic<int> retries{0};

    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w)
        threads.emplace_back([&, w] {
            session_in s(f.cache);
            std::mt19937 rnd{std::uint32_t(w)};
            for (int done = 0; done < moves_per_writer;) {
                const std::uint64_t a = 1 + rnd() % objects;
                std::uint64_t b = 1 + rnd() % objects;
                if (b == a)
                    b = 1 + b % objects;
                const std::vector<std::uint64_t> ids{std::min(a, b), std::max(a, b)};
                const std::vector<sent_record> now = read_records(*f.cache, s.s, ids);
                const std::int64_t delta_low = a < b ? 1 : -1;
                try {
                    commit_records(*f.cache, s.s, ids,
                                   {record_of(ids[0], now[0].version + 1, now[0].value + delta_low),
                                    record_of(ids[1], now[1].version + 1, now[1].value - delta_low)});
                    expected[ids[0]] += delta_low;
                    expected[ids[1]] -= delta_low;
                    ++done;
                } catch (const exception_concurrent_update&) {
                    ++retries;
                }
            }
        });
    std::vector<std::thread> reading;
    for (int r = 0; r < readers; ++r)
        reading.emplace_back([&] {
            std::vector<std::uint64_t> all;
            for (std::uint64_t id = 1; id <= objects; ++id)
                all.push_back(id);
            while (writing) {
                // Readers come and go: each read registers a fresh session.
                session_in s(f.cache);
                std::int64_t sum = 0;
                for (const sent_record& rec : read_records(*f.cache, s.s, all))
                    sum += rec.value;
                if (sum != 0)
                    ++bad_snapshots;
            }
        });
    for (std::thread& t : threads)
        t.join();
    writing = false;
    for (std::thread& t : reading)
        t.join();

    EXPECT_EQ(bad_snapshots, 0);
    std::vector<std::uint64_t> all;
    for (std::uint64_t id = 1; id <= objects; ++id)
        all.push_back(id);
    auto check = [&](const char* when) {
        SCOPED_TRACE(when);
        session_in s(f.cache);
        const std::vector<sent_record> final_records = read_records(*f.cache, s.s, all);
        ASSERT_EQ(final_records.size(), objects);
        for (const sent_record& rec : final_records)
            EXPECT_EQ(rec.value, expected[rec.id].load()) << rec.id;
    };
    check("after the run");
    EXPECT_EQ(f.cache->snapshot_txid(), f.cache->last_txid());
    f.reopen();
    check("after a reopen");
    std::printf("%d moves, %d retries\n", writers * moves_per_writer, retries.load());
}

// After a reopen, readers and a writer meet stored objects for the first
// time all at once, in different orders: each object gets one entry with
// its stored version, every reader sees it, and the files' entries all go.
TEST(CacheStress, FirstLookupsOfStoredObjectsRaceSafely)
{
    constexpr std::uint64_t stored = 400;
    store_fixture f;
    std::vector<std::uint64_t> all;
    {
        session_in s(f.cache);
        std::vector<std::string> records;
        for (std::uint64_t id = 1; id <= stored; ++id) {
            all.push_back(id);
            records.push_back(record_of(id, 1, std::int64_t(id), {id % stored + 1}));
        }
        commit_records(*f.cache, s.s, all, records);
    }
    f.reopen();
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int r = 0; r < readers; ++r)
        threads.emplace_back([&, r] {
            session_in s(f.cache);
            std::mt19937 rnd{std::uint32_t(r)};
            std::vector<std::uint64_t> ids = all;
            std::shuffle(ids.begin(), ids.end(), rnd);
            for (std::size_t from = 0; from < ids.size(); from += 50) {
                const std::vector<std::uint64_t> batch(ids.begin() + std::ptrdiff_t(from),
                                                       ids.begin() + std::ptrdiff_t(std::min(from + 50, ids.size())));
                for (const sent_record& rec : read_records(*f.cache, s.s, batch))
                    // The writer below moves only the even objects on.
                    if (rec.value != std::int64_t(rec.id) + (rec.id % 2 == 0 && rec.version == 2 ? 1000 : 0))
                        ++wrong;
            }
            // The reference walk reaches the whole ring from any object.
            std::vector<obj_id> closure{obj_id(ids.front())};
            f.cache->reader_entry(s.s);
            f.cache->collect_referenced_obj_ids(s.s, closure);
            f.cache->reader_exit(s.s);
            if (closure.size() != stored)
                ++wrong;
        });
    threads.emplace_back([&] {
        session_in s(f.cache);
        for (std::uint64_t id = stored; id >= 2; id -= 2)
            commit_records(*f.cache, s.s, {id}, {record_of(id, 2, std::int64_t(id) + 1000, {id % stored + 1})});
    });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(f.cache->object_count(), stored);
    EXPECT_EQ(f.cache->storage().entry_count(), 0u);
    std::vector<obj_id> listed;
    f.cache->all_objids(std::back_inserter(listed));
    EXPECT_EQ(listed.size(), stored) << "each object once";
}

// Index upkeep of concurrent commits: in number order, one at a time,
// whichever thread runs it, and the commits of a thread whose commits the
// database leaves out (its own) left out, those of the others not.
TEST(CacheStress, UpkeepRunsInNumberOrderAndLeavesOutTheOwnCommitsOfTheirThreadsOnly)
{
    constexpr int commits_each = 20;
    constexpr std::uint64_t own_from = 1000;
    store_fixture f;
    std::mutex m;
    std::vector<unsigned long> updated;
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    std::atomic<int> own_indexed{0};
    f.db.on_update = [&](unsigned long txid, const std::vector<object_tx_details*>& entries) {
        if (inside.fetch_add(1) != 0)
            overlapped = true;
        for (const object_tx_details* e : entries)
            if (e->id.value() >= own_from)
                ++own_indexed;
        {
            std::lock_guard l(m);
            updated.push_back(txid);
        }
        inside.fetch_sub(1);
    };
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w)
        threads.emplace_back([&, w] {
            // Every fourth writer commits as the database's own client.
            const bool own = w % 4 == 0;
            test_db::passed_over = own;
            const std::uint64_t id = (own ? own_from : 1) + std::uint64_t(w);
            session_in s(f.cache);
            for (int c = 1; c <= commits_each; ++c)
                commit_records(*f.cache, s.s, {id}, {record_of(id, c, c)});
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_FALSE(overlapped);
    EXPECT_EQ(own_indexed, 0);
    EXPECT_EQ(updated.size(), std::size_t(writers - writers / 4) * commits_each);
    EXPECT_TRUE(std::is_sorted(updated.begin(), updated.end()));
    EXPECT_EQ(std::adjacent_find(updated.begin(), updated.end()), updated.end());
    EXPECT_EQ(f.cache->snapshot_txid(), f.cache->last_txid());
}

} // namespace
