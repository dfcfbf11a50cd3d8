// Queries, commits and changes of field indices on one indexed class at once
// (run under ThreadSanitizer too): every query answers exactly what the
// objects committed up to its snapshot hold.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <shared_mutex>
#include <thread>

#include "catalogue/index_options.h"
#include "error/server_exceptions.h"
#include "index/IndexLocks.h"
#include "index/tests/index_test_support.h"

namespace {

using namespace ixtest;
using trel::FieldIndex;
using trel::TypeIndex;
using trel::testkit::session_in;

// Also the modulus that shares out the first objects: committer k owns the ids with id % 4 == k,
// 30 of the 120 each.
constexpr int committers = 4;
constexpr int queriers = 8;
constexpr int transactions_per_committer = 30;
constexpr std::uint64_t first_objects = 120;
constexpr int values = 50;

// The label follows from the value, so both change together: value 23 gives the label "n2".
std::string counter_record(std::uint64_t id, int version, int value)
{
    Counter c;
    c.value = value;
    c.label = "n" + std::to_string(value % 7);
    return record_of(c, id, version);
}

// What a query expects: the objects visible at the snapshot, with the
// values of their records there.
struct recomputed {
    std::vector<obj_id> in_range;
    std::vector<obj_id> all;
};

// Works from the store's entries and records alone, without asking the index. The caller compares
// both vectors with sorted ones and does not sort these, so the entries must come back in the
// ascending id order asked for.
recomputed recompute(index_fixture& f, trel::DBSession& lookup, std::uint64_t snapshot, int lo, int hi)
{
    std::vector<obj_id> ids;
    f.cache->all_objids(std::back_inserter(ids));
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    recomputed r;
    for (trel::object_tx_details* e : f.cache->read_oi(lookup, ids)) {
        // Null when the object has no version at this snapshot, as with one created later.
        const trel::txinfo* v = e->visible(snapshot);
        if (!v || v->location.deleted() || !f.host->find_serializer(v->location.srl))
            continue;
        // Other classes share the store: the Pair objects committed by on_commit must not count as
        // Counters.
        if (f.host->find_serializer(v->location.srl)->class_id().text() != "ixtest::Counter")
            continue;
        r.all.push_back(e->id);
        const int value = values_of<int>(*f.host, *v, "value").at(0);
        if (value >= lo && value <= hi)
            r.in_range.push_back(e->id);
    }
    return r;
}

TEST(IndexConcurrency, QueriesAnswerExactlyForTheirSnapshotWhileCommitsRun)
{
    // Declared before the type index, so that the index is destroyed first, while the host it
    // refers to still exists.
    index_fixture f;
    auto t = f.index_of("ixtest::Counter");
    t->post_internalize(*f.host);
    {
        session_in s(f.cache);
        std::map<std::uint64_t, std::string> records;
        for (std::uint64_t id = 1; id <= first_objects; ++id)
            records[id] = counter_record(id, 0, int(id % values));
        commit(*f.cache, s.s, records);
        // The objects are already committed, so the new field index has to take in their values: 1
        // to 20 are held by three objects each, 0 and 21 to 49 by two.
        ASSERT_NE(t->create_field_index(s.s, "value", trel::index_options::default_field_index_options()), nullptr);
    }
    // The index objects' commits are transactions of their own, made while
    // the others run.
    session_in own(f.cache);
    // Starts far above the ids the committers hand out, which begin at 10000 to 40000.
    std::atomic<std::uint64_t> next_catalogue_id{1'000'000};
    f.client.on_commit = [&] {
        Pair p;
        const std::uint64_t id = next_catalogue_id++;
        commit(*f.cache, own.s, {{id, record_of(p, id, 0)}});
    };

    // Set to the full count before a thread starts; counting up inside the threads could let an
    // early querier see zero and stop.
    std::atomic<int> running{committers};
    std::atomic<int> mismatches{0};
    std::atomic<int> queries{0};
    std::vector<std::thread> threads;
    for (int k = 0; k < committers; ++k)
        threads.emplace_back([&, k] {
            session_in s(f.cache);
            std::mt19937 rnd{std::uint32_t(k + 1)};
            // This thread's objects and their versions; nobody else writes them.
            std::map<std::uint64_t, int> mine;
            for (std::uint64_t id = 1; id <= first_objects; ++id)
                if (int(id % committers) == k)
                    mine[id] = 0;
            // Each committer creates at most 10 objects, so these ranges never meet: k = 0 starts
            // at 10000, k = 3 at 40000.
            std::uint64_t next_new = 10'000 * std::uint64_t(k + 1);
            for (int tx = 0; tx < transactions_per_committer; ++tx) {
                // Transactions 6, 13, 20 and 27 delete one object. It leaves the map too, so no
                // later transaction writes a deleted id.
                if (tx % 7 == 6 && mine.size() > 3) {
                    auto victim = std::next(mine.begin(), long(rnd() % mine.size()));
                    trel::testkit::erase_ids(*f.cache, s.s, {victim->first});
                    mine.erase(victim);
                    continue;
                }
                std::map<std::uint64_t, std::string> records;
                for (int n = 0; n < 3; ++n) {
                    auto it = std::next(mine.begin(), long(rnd() % mine.size()));
                    // An id drawn twice is skipped before its version is raised, so versions go up
                    // by one per commit and a transaction updates one to three objects.
                    if (records.contains(it->first))
                        continue;
                    ++it->second;
                    records[it->first] = counter_record(it->first, it->second, int(rnd() % values));
                }
                // Added after the draws, so a new object is not updated in the transaction that
                // creates it.
                if (tx % 3 == 0) {
                    mine[next_new] = 0;
                    records[next_new] = counter_record(next_new, 0, int(rnd() % values));
                    ++next_new;
                }
                commit(*f.cache, s.s, records);
            }
            --running;
        });
    for (int q = 0; q < queriers; ++q)
        threads.emplace_back([&, q] {
            session_in s(f.cache);
            session_in lookup(f.cache);
            std::mt19937 rnd{std::uint32_t(100 + q)};
            // At least three rounds run even if the commits are already over; the count checked at
            // the end relies on this.
            for (int done = 0; running.load() > 0 || done < 3; ++done) {
                const int lo = int(rnd() % values);
                const int hi = lo + int(rnd() % 10);
                // Spans both the locked block and the recomputation, which runs after the index
                // lock is released.
                f.host->reader_entry(s.s);
                std::vector<obj_id> got;
                std::vector<obj_id> all;
                std::uint64_t snapshot = 0;
                {
                    trel::index_read_lock l(*t, *f.host, s.s);
                    snapshot = l.snapshot();
                    // Looked up under the lock in every round, because another thread adds and
                    // replaces field indices meanwhile.
                    FieldIndex* fi = t->field_index("value");
                    int low = lo;
                    int high = hi;
                    // Both ends are included, as upper_bound lies past the pairs equal to high. A
                    // high above 49 is harmless: 45 to 54 finds the values 45 to 49.
                    fi->copy_ptr(fi->lower_bound(trel::obj_ref(&trel::cls_reg::get_cls<int>(), &low)),
                                 fi->upper_bound(trel::obj_ref(&trel::cls_reg::get_cls<int>(), &high)),
                                 std::back_inserter(got));
                    // Copied under the same lock as the range, so both answers belong to one
                    // snapshot.
                    all.assign(t->ids().begin(), t->ids().end());
                }
                // The session still reads at the snapshot, so its versions stay.
                const recomputed want = recompute(f, lookup.s, snapshot, lo, hi);
                f.host->reader_exit(s.s);
                // The range comes in key order: object 53 with value 3 precedes object 4 with
                // value 4. Sorting by id makes it comparable.
                std::sort(got.begin(), got.end());
                std::sort(all.begin(), all.end());
                if (got != want.in_range || all != want.all)
                    ++mismatches;
                ++queries;
                if (q == 0)
                    t->describe();
            }
        });
    // Field indices come and go on the same type index meanwhile.
    threads.emplace_back([&] {
        session_in s(f.cache);
        // Must exist before the loop, which rebuilds it under its qualified name.
        t->create_field_index(s.s, "label", trel::index_options::default_field_index_options());
        while (running.load() > 0) {
            FieldIndex* fi = t->rebuild_field_index(s.s, "ixtest::Counter::label");
            EXPECT_NE(fi, nullptr);
        }
    });
    // The threads hold references to these locals, and the counters are final only after the
    // joins.
    for (std::thread& th : threads)
        th.join();
    EXPECT_EQ(mismatches.load(), 0) << "of " << queries.load() << " queries";
    EXPECT_GE(queries.load(), queriers * 3);
    // index_db catches exceptions from upkeep and only counts them, so a failed update would
    // otherwise pass silently here.
    EXPECT_EQ(f.db.failures.load(), 0);
}

// While a restart's catch-up holds a type index, readers wait before they
// lock it, upkeep goes on, an interrupt ends a reader's wait, the release
// lets the waiting readers in, and a catch-up cut off refuses them.
TEST(IndexConcurrency, AHeldIndexKeepsReadersWaitingUntilReleasedWhileUpkeepGoesOn)
{
    using namespace std::chrono_literals;
    index_fixture f;
    auto t = f.index_of("ixtest::Counter");
    t->post_internalize(*f.host);
    t->hold_readers();
    {
        session_in s(f.cache);
        commit(*f.cache, s.s, {{1, counter_record(1, 0, 5)}, {2, counter_record(2, 0, 6)}});
        // Takes the index's own lock directly, since an index_read_lock would wait for the
        // release.
        std::shared_lock l(t->lock());
        EXPECT_EQ(t->ids().size(), 2u);
    }
    {
        session_in s(f.cache);
        std::thread interrupt([&] {
            std::this_thread::sleep_for(100ms);
            s.s.cancel_current_operation();
        });
        EXPECT_THROW(trel::index_read_lock l(*t, *f.host, s.s), trel::exception_operation_cancelled);
        interrupt.join();
        // The constructor threw, so no destructor of the lock ends the read; the flag must already
        // be down.
        EXPECT_FALSE(s.s.reading.load());
    }
    session_in s(f.cache);
    std::atomic<bool> entered{false};
    // Needs no atomic: the reader writes it and this thread reads it after the join.
    std::size_t seen = 0;
    std::thread reader([&] {
        trel::index_read_lock l(*t, *f.host, s.s);
        entered.store(true);
        seen = t->ids().size();
    });
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(entered.load());
    t->release_readers();
    reader.join();
    EXPECT_TRUE(entered.load());
    EXPECT_EQ(seen, 2u);

    // A catch-up cut off before it finished: readers are refused at once,
    // never let in on a half caught-up index.
    t->hold_readers();
    t->abandon_readers();
    // A fresh session, never cancelled, so the exception can only come from the abandoned index,
    // though an interrupt throws the same type.
    session_in late(f.cache);
    EXPECT_THROW(trel::index_read_lock l(*t, *f.host, late.s), trel::exception_operation_cancelled);
}

} // namespace
