// Write transactions and snapshot reads of the object store on one thread at
// a time: commits reopened byte for byte, the failures of a commit (each
// drained so that the next commit on the same stream succeeds, each leaving
// a void record), what happens after a transaction is durable, a writer that
// stalls, and what readers see and leave behind.

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <thread>

#include "error/server_exceptions.h"
#include "store/tests/cache_test_support.h"

namespace {

using namespace trel;
using namespace trel::testkit;

TEST(CacheCommit, ThousandCommitsReopenByteIdentical)
{
    store_fixture f;
    std::mt19937 rnd(22);
    std::map<std::uint64_t, std::string> latest;
    std::map<std::uint64_t, std::int32_t> versions;
    std::set<std::uint64_t> deleted;
    {
        session_in w(f.cache);
        for (int tx = 0; tx < 1000; ++tx) {
            std::set<std::uint64_t> ids;
            const std::size_t n = 1 + rnd() % 20;
            while (ids.size() < n)
                ids.insert(0x1000 + rnd() % 300);
            std::vector<std::string> records;
            for (std::uint64_t id : ids) {
                const std::int32_t v = ++versions[id];
                // Each object refers to the next one, so references form chains and cycles.
                records.push_back(record_of(id, v, tx, {0x1000 + (id + 1) % 300}));
                latest[id] = records.back();
                // An update carries the deleted flag of the version before.
            }
            commit_records(*f.cache, w.s, std::vector<std::uint64_t>(ids.begin(), ids.end()), records);
            if (tx % 100 == 99) {
                const std::uint64_t gone = *ids.begin();
                erase_ids(*f.cache, w.s, {gone});
                deleted.insert(gone);
            }
        }
        EXPECT_EQ(f.cache->last_txid(), 1010u);
        EXPECT_EQ(f.cache->snapshot_txid(), 1010u);
    }
    log_capture log;
    f.reopen();
    EXPECT_FALSE(log.has_prefix("Reading index: ")) << "a clean log reloads whole";
    session_in r(f.cache);
    std::vector<std::uint64_t> all;
    for (const auto& [id, bytes] : latest)
        all.push_back(id);
    const std::vector<sent_record> back = read_records(*f.cache, r.s, all);
    ASSERT_EQ(back.size(), all.size());
    for (const sent_record& rec : back)
        EXPECT_EQ(rec.bytes, latest[rec.id]) << rec.id;
    for (std::uint64_t id : all) {
        const std::optional<DBStorageFile::inmem_entry> e = f.cache->newest_stored(obj_id(id));
        ASSERT_TRUE(e.has_value());
        EXPECT_EQ((e->flags & 1) != 0, deleted.contains(id)) << id;
    }
    // The reference closure of one object reaches every object of its cycle.
    f.cache->reader_entry(r.s);
    std::vector<obj_id> closure{obj_id(*all.begin())};
    f.cache->collect_referenced_obj_ids(r.s, closure);
    f.cache->reader_exit(r.s);
    EXPECT_GT(closure.size(), 1u);
    EXPECT_TRUE(std::is_sorted(closure.begin(), closure.end()));
    EXPECT_EQ(std::set<obj_id>(closure.begin(), closure.end()).size(), closure.size());
}

// Each failing commit runs on the same stream as a good commit after it.
TEST(CacheCommit, FailuresRaiseTheirExceptionDrainAndLeaveALoadableIndex)
{
    store_fixture f;
    session_in w(f.cache);
    commit_records(*f.cache, w.s, {1, 2}, {record_of(1, 1, 10), record_of(2, 1, 20)});

    struct failure_case {
        const char* name;
        std::vector<std::uint64_t> ids;
        std::string stream; // the failing commit's bytes
        std::function<bool(const std::exception&)> is_expected;
    };
    auto is = [](auto* tag) {
        using T = std::remove_pointer_t<decltype(tag)>;
        return [](const std::exception& e) { return dynamic_cast<const T*>(&e) != nullptr; };
    };
    const std::vector<failure_case> cases = {
        {"version equal to the stored one", {1}, library_of({record_of(1, 1, 11)}),
         is((exception_concurrent_update*)nullptr)},
        {"version lower than the stored one", {1}, library_of({record_of(1, 0, 11)}),
         is((exception_concurrent_update*)nullptr)},
        {"id listed twice", {3, 3}, library_of({record_of(3, 1, 0), record_of(3, 2, 0)}),
         is((exception_concurrent_update*)nullptr)},
        {"records in descending id order", {4, 5}, library_of({record_of(5, 1, 0), record_of(4, 1, 0)}),
         is((exception_unexpected_object_in_stream*)nullptr)},
        {"fewer ids than records announced", {6}, library_of({record_of(6, 1, 0), record_of(7, 1, 0)}),
         is((exception_unexpected_object_in_stream*)nullptr)},
        {"announced bytes beyond the records", {8}, library_of({record_of(8, 1, 0)}, 1, 108 + 200) +
                                                        std::string(200, 'z'),
         is((exception_unexpected_stream_pos*)nullptr)},
        {"more records than bytes can hold", {9}, library_of({record_of(9, 1, 0)}, 5, 108),
         is((exception_unexpected_object_in_stream*)nullptr)},
    };
    std::uint64_t good = 100;
    for (const failure_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint64_t before = f.cache->last_txid();
        ++good;
        std::istringstream in(c.stream + library_of({record_of(good, 1, 1)}));
        bool thrown = false;
        try {
            f.cache->writer_entry(w.s, in, true);
            f.cache->commit(w.s, ids_of(c.ids), in);
        } catch (const std::exception& e) {
            thrown = true;
            EXPECT_TRUE(c.is_expected(e)) << typeid(e).name();
        }
        f.cache->writer_exit(w.s);
        EXPECT_TRUE(thrown);
        EXPECT_EQ(f.cache->snapshot_txid(), f.cache->last_txid()) << "the failed number is finished";
        // The stream stands at the next commit, which succeeds.
        f.cache->writer_entry(w.s, in, true);
        f.cache->commit(w.s, ids_of({good}), in);
        f.cache->writer_exit(w.s);
        EXPECT_GT(f.cache->last_txid(), before);
        erase_ids(*f.cache, w.s, {good});
    }
    // Past the size limit: nothing is numbered, the records are dropped.
    {
        const std::uint64_t before = f.cache->last_txid();
        f.cache->data_limit(f.cache->current_tx_pos() + 50);
        std::istringstream in(library_of({record_of(10, 1, 0)}) + library_of({record_of(11, 1, 0)}));
        EXPECT_THROW(f.cache->writer_entry(w.s, in, true), exception_database_limits_exceeded);
        f.cache->writer_exit(w.s);
        f.cache->data_limit(1 << 26);
        f.cache->writer_entry(w.s, in, true);
        f.cache->commit(w.s, ids_of({11}), in);
        f.cache->writer_exit(w.s);
        EXPECT_EQ(f.cache->last_txid(), before + 1);
    }
    // A header that cannot be trusted takes no number.
    const std::uint64_t before = f.cache->last_txid();
    std::istringstream negative(library_of({record_of(12, 1, 0)}, -1 - 1, 108));
    EXPECT_THROW(f.cache->writer_entry(w.s, negative, true), exception_unexpected_object_in_stream);
    f.cache->writer_exit(w.s);
    std::istringstream not_a_library(record_of(12, 1, 0));
    EXPECT_THROW(f.cache->writer_entry(w.s, not_a_library, true), exception_unexpected_object_in_stream);
    f.cache->writer_exit(w.s);
    EXPECT_EQ(f.cache->last_txid(), before);

    // Deleting an id that has no version fails like any other failure.
    EXPECT_THROW(erase_ids(*f.cache, w.s, {1, 4242}), exception_unknown_objects);
    commit_records(*f.cache, w.s, {2}, {record_of(2, 2, 21)});

    const std::uint64_t last = f.cache->last_txid();
    log_capture log;
    f.reopen();
    EXPECT_FALSE(log.has_prefix("Reading index: ")) << ::testing::PrintToString(log.messages);
    EXPECT_EQ(f.cache->last_txid(), last);
    session_in r(f.cache);
    const std::vector<sent_record> back = read_records(*f.cache, r.s, {1, 2});
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].value, 10);
    EXPECT_EQ(back[1].value, 21);
    for (std::uint64_t id = 101; id <= good; ++id)
        EXPECT_EQ(f.cache->newest_stored(obj_id(id))->flags & 1, 1) << id;
    EXPECT_FALSE(f.cache->newest_stored(obj_id(4242)).has_value());
}

// Once its record is durable a transaction is committed: failures of the
// index upkeep are logged, the client hears success, a reopen agrees.
TEST(CacheCommit, FailuresAfterTheRecordNeverUndoTheTransaction)
{
    store_fixture f;
    session_in w(f.cache);
    f.db.fail_updates = true;
    f.db.fail_erases = true;
    log_capture log;
    EXPECT_NO_THROW(commit_records(*f.cache, w.s, {1}, {record_of(1, 1, 5)}));
    EXPECT_NO_THROW(commit_records(*f.cache, w.s, {2}, {record_of(2, 1, 6)}));
    EXPECT_NO_THROW(erase_ids(*f.cache, w.s, {2}));
    EXPECT_TRUE(log.has_prefix("Index upkeep failed after transaction 1 was committed: index upkeep failed"));
    EXPECT_EQ(f.db.updates, 2);
    EXPECT_EQ(f.db.erases, 1);
    session_in r(f.cache);
    EXPECT_EQ(read_records(*f.cache, r.s, {1})[0].value, 5);
    f.reopen();
    session_in r2(f.cache);
    EXPECT_EQ(read_records(*f.cache, r2.s, {1})[0].value, 5);
    EXPECT_EQ(f.cache->newest_stored(obj_id(2))->flags & 1, 1);
}

// A stream that hands out its bytes only when released.
class held_stream : public std::streambuf {
public:
    explicit held_stream(std::string head, std::string rest) : _head(std::move(head)), _rest(std::move(rest))
    {
        setg(_head.data(), _head.data(), _head.data() + _head.size());
    }
    void release()
    {
        std::lock_guard l(_m);
        _released = true;
        _cv.notify_all();
    }

protected:
    int_type underflow() override
    {
        if (_switched)
            return traits_type::eof();
        std::unique_lock l(_m);
        _cv.wait(l, [this] { return _released; });
        _switched = true;
        setg(_rest.data(), _rest.data(), _rest.data() + _rest.size());
        return _rest.empty() ? traits_type::eof() : traits_type::to_int_type(_rest[0]);
    }

private:
    std::string _head, _rest;
    std::mutex _m;
    std::condition_variable _cv;
    bool _released = false;
    bool _switched = false;
};

TEST(CacheCommit, AStalledWriterIsMadeVoidAndHoldsNobodyUp)
{
    store_fixture f;
    f.cache->stall_timeout(std::chrono::milliseconds(100));
    // Streamed: the commit holds its number while its records arrive.
    f.cache->buffered_commit_limit(0);
    f.cache->stream_large_commits(true);
    session_in a(f.cache);
    session_in b(f.cache);
    const std::string library = library_of({record_of(1, 1, 1)});
    held_stream buffer(library.substr(0, 60), library.substr(60));
    std::istream in(&buffer);
    f.cache->writer_entry(a.s, in, true);
    std::exception_ptr failure;
    std::thread stalled([&] {
        try {
            f.cache->commit(a.s, ids_of({1}), in);
        } catch (...) {
            failure = std::current_exception();
        }
        f.cache->writer_exit(a.s);
    });
    // The later transaction is committed and visible although the earlier stalls.
    commit_records(*f.cache, b.s, {2}, {record_of(2, 1, 2)});
    EXPECT_EQ(f.cache->stalled_voids(), 1u);
    session_in r(f.cache);
    EXPECT_EQ(read_records(*f.cache, r.s, {2})[0].value, 2);
    buffer.release();
    stalled.join();
    ASSERT_TRUE(failure);
    EXPECT_THROW(std::rethrow_exception(failure), exception_operation_cancelled);
    EXPECT_THROW(read_records(*f.cache, r.s, {1}), exception_unknown_objects);

    log_capture log;
    f.reopen();
    EXPECT_FALSE(log.has_prefix("Reading index: "));
    EXPECT_EQ(f.cache->last_txid(), 2u);
    EXPECT_FALSE(f.cache->newest_stored(obj_id(1)).has_value());
    EXPECT_TRUE(f.cache->newest_stored(obj_id(2)).has_value());
}

// A large commit is read into a file of its own before it takes a number:
// while its records are still arriving, other writers commit one after
// another, nobody is made void, and it commits whole once they came.
TEST(CacheCommit, ALargeCommitStillArrivingHoldsUpNoOtherWriter)
{
    store_fixture f;
    f.cache->stall_timeout(std::chrono::milliseconds(100));
    f.cache->buffered_commit_limit(0);
    session_in a(f.cache);
    session_in b(f.cache);
    const std::string library = library_of({record_of(1, 1, 1)});
    held_stream buffer(library.substr(0, 60), library.substr(60));
    std::istream in(&buffer);
    f.cache->writer_entry(a.s, in, true);
    std::exception_ptr failure;
    std::thread slow([&] {
        try {
            f.cache->commit(a.s, ids_of({1}), in);
        } catch (...) {
            failure = std::current_exception();
        }
        f.cache->writer_exit(a.s);
    });
    for (std::uint64_t id = 2; id <= 5; ++id)
        commit_records(*f.cache, b.s, {id}, {record_of(id, 1, std::int64_t(id))});
    EXPECT_EQ(f.cache->last_txid(), 4u);
    EXPECT_EQ(f.cache->stalled_voids(), 0u);
    buffer.release();
    slow.join();
    EXPECT_FALSE(failure);
    EXPECT_EQ(f.cache->last_txid(), 5u);
    session_in r(f.cache);
    const auto got = read_records(*f.cache, r.s, {1, 2, 3, 4, 5});
    ASSERT_EQ(got.size(), 5u);
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i].value, std::int64_t(i + 1));
    f.reopen();
    EXPECT_EQ(walk_index(read_file(f.dir.index())).voids, 0u);
    EXPECT_EQ(f.cache->last_txid(), 5u);
}

// A commit whose version is stale (another client's commit came first)
// is refused before it takes a number: neither file grows. A streamed one
// has its space already and leaves a void record, as any failure after the
// reservation does; so does one read into a file first, which is checked
// once it copies into its space.
TEST(CacheCommit, AStaleCommitWritesNothingBeforeItsReservation)
{
    struct stale_case {
        const char* name;
        std::uint64_t buffered_limit;
        bool streamed;
        bool files_grow;
    };
    for (const stale_case& c : {stale_case{"read whole first", DBCache::default_buffered_commit_limit, false, false},
                                stale_case{"read into a file first", 0, false, true},
                                stale_case{"streamed into its space", 0, true, true}}) {
        SCOPED_TRACE(c.name);
        store_fixture f;
        f.cache->buffered_commit_limit(c.buffered_limit);
        f.cache->stream_large_commits(c.streamed);
        session_in a(f.cache);
        session_in b(f.cache);
        commit_records(*f.cache, a.s, {1}, {record_of(1, 1, 10)});
        commit_records(*f.cache, a.s, {1}, {record_of(1, 2, 20)});
        const std::string data = read_file(f.dir.data());
        const std::string index = read_file(f.dir.index());
        const std::uint64_t txid = f.cache->last_txid();
        for (int i = 0; i < 10; ++i) {
            // b still holds version 1 and sends its version 2.
            EXPECT_THROW(commit_records(*f.cache, b.s, {1}, {record_of(1, 2, 99)}), exception_concurrent_update);
            // An older version than the stored one is as stale.
            EXPECT_THROW(commit_records(*f.cache, b.s, {1}, {record_of(1, 1, 99)}), exception_concurrent_update);
        }
        if (c.files_grow) {
            // Each took its space and left a void record in it.
            EXPECT_NE(read_file(f.dir.index()), index);
            EXPECT_EQ(walk_index(read_file(f.dir.index())).voids, 20u);
            EXPECT_EQ(f.cache->last_txid(), txid + 20);
        } else {
            EXPECT_EQ(read_file(f.dir.data()), data);
            EXPECT_EQ(read_file(f.dir.index()), index);
            EXPECT_EQ(f.cache->last_txid(), txid);
        }
        session_in r(f.cache);
        EXPECT_EQ(read_records(*f.cache, r.s, {1})[0].value, 20);
        commit_records(*f.cache, b.s, {1}, {record_of(1, 3, 30)});
        f.reopen();
        session_in again(f.cache);
        EXPECT_EQ(read_records(*f.cache, again.s, {1})[0].value, 30);
        EXPECT_EQ(walk_index(read_file(f.dir.index())).fault, "");
    }
}

// Trimming every list below a limit keeps, per object, every version newer
// than the limit and the newest one at or below it; the cut versions are
// freed once nobody inside the store can reach them.
TEST(CacheMemory, ResizeVectorsKeepsWhatSnapshotsAtTheLimitRead)
{
    store_fixture f;
    session_in w(f.cache);
    session_in r(f.cache);
    commit_records(*f.cache, w.s, {1}, {record_of(1, 1, 10)});
    // A reader holds every later version of object 1 in its list.
    f.cache->reader_entry(r.s);
    const std::uint64_t held_at = r.s.read_txid.load();
    for (int v = 2; v <= 4; ++v)
        commit_records(*f.cache, w.s, {1}, {record_of(1, v, v * 10)});
    const std::uint64_t limit = held_at + 2; // the transaction of version 3
    f.cache->resize_vectors(limit);
    f.cache->reader_exit(r.s);
    // Leaving the store frees what the trim took off.
    const std::uint64_t before = f.cache->versions_held();
    commit_records(*f.cache, w.s, {2}, {record_of(2, 1, 0)});
    EXPECT_EQ(f.cache->versions_held(), before - 2 + 1) << "versions 1 and 2 freed, object 2 added";
    // Versions 3 and 4 stay: a snapshot at the limit reads version 3.
    DBSession at_limit;
    f.cache->insert_session(at_limit);
    f.cache->reader_entry(at_limit);
    at_limit.read_txid.store(limit);
    std::ostringstream out;
    f.cache->send_objects(at_limit, ids_of({1}), out);
    EXPECT_EQ(parse_records(out.str())[0].value, 30);
    f.cache->reader_exit(at_limit);
    f.cache->erase_session(at_limit);
    EXPECT_EQ(read_records(*f.cache, r.s, {1})[0].value, 40);
}

TEST(CacheRead, SnapshotsSeeFinishedVersionsAndUnknownIdsLeaveNothing)
{
    store_fixture f;
    session_in w(f.cache);
    session_in r(f.cache);
    commit_records(*f.cache, w.s, {1}, {record_of(1, 1, 100)});

    f.cache->reader_entry(r.s);
    commit_records(*f.cache, w.s, {1, 2}, {record_of(1, 2, 200), record_of(2, 1, 300)});
    std::ostringstream old;
    f.cache->send_objects(r.s, ids_of({1}), old);
    EXPECT_EQ(parse_records(old.str())[0].value, 100) << "the reader keeps its snapshot";
    std::ostringstream none;
    try {
        f.cache->send_objects(r.s, ids_of({2}), none);
        FAIL() << "object of a later transaction sent";
    } catch (const exception_unknown_objects& e) {
        EXPECT_STREQ(e.what(), "");
    }
    EXPECT_TRUE(none.str().empty());
    f.cache->reader_exit(r.s);

    // Descending and repeated ids come back ascending, one per request.
    const std::vector<sent_record> back = read_records(*f.cache, r.s, {2, 1, 2});
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[0].id, 1u);
    EXPECT_EQ(back[0].value, 200);
    EXPECT_EQ(back[2].id, 2u);

    const std::size_t entries = f.cache->object_count();
    try {
        read_records(*f.cache, r.s, {1, 0xdead, 0xbeef});
        FAIL() << "unknown ids accepted";
    } catch (const exception_unknown_objects& e) {
        EXPECT_STREQ(e.what(), "unknown objects requested: 000000000000dead 000000000000beef ");
    }
    EXPECT_EQ(f.cache->object_count(), entries) << "nothing kept for unknown ids";
}

class counting_observer : public ObjectObserver {
public:
    void objects_changed() override { ++told; }
    int told = 0;
};

TEST(CacheObservers, EachAttachedRegisteredObserverIsToldOnce)
{
    store_fixture f;
    session_in w(f.cache);
    commit_records(*f.cache, w.s, {1, 2}, {record_of(1, 1, 0), record_of(2, 1, 0)});
    counting_observer both, other, unregistered;
    f.cache->add_observer(w.s, &both);
    f.cache->add_observer(w.s, &both);
    f.cache->add_observer(w.s, &other);
    f.cache->writer_entry(w.s, *std::make_unique<std::istringstream>(), false);
    for (object_tx_details* e : f.cache->read_oi(w.s, ids_of({1, 2}))) {
        e->observers.push(new object_tx_details::observer_node(&both));
        e->observers.push(new object_tx_details::observer_node(&unregistered));
    }
    f.cache->writer_exit(w.s);
    commit_records(*f.cache, w.s, {1, 2}, {record_of(1, 2, 0), record_of(2, 2, 0)});
    EXPECT_EQ(both.told, 1);
    EXPECT_EQ(other.told, 0);
    EXPECT_EQ(unregistered.told, 0);
    f.cache->remove_observer(w.s, &both);
    commit_records(*f.cache, w.s, {1}, {record_of(1, 3, 0)});
    EXPECT_EQ(both.told, 1);
}

} // namespace
