// What a reader is sent: the ids its objects reach, and byte for byte the
// stored records of its snapshot in ascending id order, whether they lie one
// after the other in the data file (one commit's records, copied as one
// piece) or apart.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "error/server_exceptions.h"
#include "store/tests/cache_test_support.h"

namespace {

using namespace trel;
using namespace trel::testkit;

std::string joined(const std::vector<std::string>& records)
{
    std::string all;
    for (const std::string& r : records)
        all += r;
    return all;
}

std::string sent(DBCache& cache, DBSession& s, const std::vector<std::uint64_t>& ids)
{
    std::ostringstream out;
    cache.send_objects(s, ids_of(ids), out);
    return out.str();
}

TEST(SendObjects, RunsOfTheFileAndRecordsApartComeBackInIdOrder)
{
    store_fixture f;
    session_in w(f.cache);
    session_in r(f.cache);
    // Ids 10..409 in one commit: 400 records of 104 bytes lie one after the
    // other, more than one copy piece.
    std::vector<std::uint64_t> ids;
    std::map<std::uint64_t, std::string> first;
    std::vector<std::string> records;
    for (std::uint64_t id = 10; id < 410; ++id) {
        ids.push_back(id);
        records.push_back(record_of(id, 1, std::int64_t(id)));
        first[id] = records.back();
    }
    ASSERT_GT(joined(records).size(), DBStorageFile::copy_piece);
    commit_records(*f.cache, w.s, ids, records);

    // A reader of that state, then a later commit that moves two of them
    // to the end of the file and adds one before all.
    f.cache->reader_entry(r.s);
    const std::string moved_12 = record_of(12, 2, 1200);
    const std::string moved_300 = record_of(300, 2, 30000);
    const std::string added_5 = record_of(5, 1, 500);
    commit_records(*f.cache, w.s, {5, 12, 300}, {added_5, moved_12, moved_300});

    struct read_case {
        const char* name;
        std::vector<std::uint64_t> ids;
    };
    const std::vector<read_case> cases = {
        {"the whole run", ids},
        {"the run asked in descending order", std::vector<std::uint64_t>(ids.rbegin(), ids.rend())},
        {"pieces of the run with gaps", {10, 11, 12, 20, 21, 409}},
        {"one record", {200}},
    };
    for (const read_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> expected;
        std::map<std::uint64_t, bool> once;
        for (std::uint64_t id : c.ids)
            once[id] = true;
        for (const auto& [id, _] : once)
            expected.push_back(first[id]);
        EXPECT_EQ(sent(*f.cache, r.s, c.ids), joined(expected)) << "the old snapshot";
    }
    f.cache->reader_exit(r.s);

    // The new state: the moved records come from their new places, between
    // records of the old run.
    f.cache->reader_entry(r.s);
    std::vector<std::uint64_t> now{5, 11, 12, 13, 299, 300, 301};
    const std::string expected =
        joined({added_5, first[11], moved_12, first[13], first[299], moved_300, first[301]});
    EXPECT_EQ(sent(*f.cache, r.s, now), expected);
    f.cache->reader_exit(r.s);
}

// Only the objects asked for must be readable: what they refer to and the
// reader cannot read (deleted, or stored nowhere, as a restored reference
// that dangled) is left out.
TEST(SendObjects, ReachedIdsAreSortedOnceEachAndADeletedAskedObjectIsRefused)
{
    store_fixture f;
    session_in w(f.cache);
    session_in r(f.cache);
    std::map<std::uint64_t, std::string> stored = {{1, record_of(1, 1, 1)},       {2, record_of(2, 1, 2)},
                                                   {3, record_of(3, 1, 3, {4})}, {4, record_of(4, 1, 4, {7, 1})},
                                                   {7, record_of(7, 1, 7)},      {5, record_of(5, 1, 5, {9, 20, 2})},
                                                   {6, record_of(6, 1, 6, {21})}};
    commit_records(*f.cache, w.s, {1, 2, 3, 4, 7}, {stored[1], stored[2], stored[3], stored[4], stored[7]});
    commit_records(*f.cache, w.s, {5, 6}, {stored[5], stored[6]});
    commit_records(*f.cache, w.s, {9}, {record_of(9, 1, 9)});
    erase_ids(*f.cache, w.s, {9});

    struct closure_case {
        const char* name;
        std::vector<std::uint64_t> asked;
        std::vector<std::uint64_t> reached; // empty: refused
    };
    const std::vector<closure_case> cases = {
        {"plain records, repeated and out of order", {2, 1, 2, 7}, {1, 2, 7}},
        {"one plain record", {7}, {7}},
        {"references followed", {3}, {1, 3, 4, 7}},
        {"plain and referring records together", {2, 3}, {1, 2, 3, 4, 7}},
        {"a deleted object asked for", {9}, {}},
        {"a deleted object among plain ones", {1, 9, 2}, {}},
        {"an object stored nowhere asked for", {20}, {}},
        {"references to a deleted object and to one stored nowhere", {5}, {2, 5}},
        {"only a reference to an object stored nowhere", {6, 7}, {6, 7}},
    };
    for (const closure_case& c : cases) {
        SCOPED_TRACE(c.name);
        f.cache->reader_entry(r.s);
        std::vector<obj_id> ids = ids_of(c.asked);
        if (c.reached.empty()) {
            EXPECT_THROW(f.cache->collect_referenced_obj_ids(r.s, ids), exception_unknown_objects);
        } else {
            f.cache->collect_referenced_obj_ids(r.s, ids);
            EXPECT_EQ(ids, ids_of(c.reached));
            // What is sent for them next is their records, each once.
            std::vector<std::string> expected;
            for (std::uint64_t id : c.reached)
                expected.push_back(stored[id]);
            std::ostringstream out;
            f.cache->send_objects(r.s, ids, out);
            EXPECT_EQ(out.str(), joined(expected));
        }
        f.cache->reader_exit(r.s);
    }
}

// The entries a widening found serve only the ids they were found for,
// and the records of the snapshot at which they are sent.
TEST(SendObjects, EntriesOfAWideningServeOnlyItsIdsAtTheSnapshotOfTheSend)
{
    store_fixture f;
    session_in w(f.cache);
    session_in r(f.cache);
    commit_records(*f.cache, w.s, {1, 2, 7}, {record_of(1, 1, 1), record_of(2, 1, 2), record_of(7, 1, 7)});

    f.cache->reader_entry(r.s);
    std::vector<obj_id> widened = ids_of({1, 2, 7});
    f.cache->collect_referenced_obj_ids(r.s, widened);
    EXPECT_EQ(sent(*f.cache, r.s, {2, 7}), record_of(2, 1, 2) + record_of(7, 1, 7)) << "other ids";
    widened = ids_of({1, 2});
    f.cache->collect_referenced_obj_ids(r.s, widened);
    EXPECT_EQ(sent(*f.cache, r.s, {1, 2}), record_of(1, 1, 1) + record_of(2, 1, 2));
    EXPECT_EQ(sent(*f.cache, r.s, {1, 2}), record_of(1, 1, 1) + record_of(2, 1, 2)) << "sent again";
    f.cache->collect_referenced_obj_ids(r.s, widened);
    f.cache->reader_exit(r.s);

    const std::string moved_2 = record_of(2, 2, 20);
    commit_records(*f.cache, w.s, {2}, {moved_2});
    f.cache->reader_entry(r.s);
    EXPECT_EQ(sent(*f.cache, r.s, {1, 2}), record_of(1, 1, 1) + moved_2) << "a later snapshot";
    f.cache->collect_referenced_obj_ids(r.s, widened);
    EXPECT_EQ(sent(*f.cache, r.s, {1, 2}), record_of(1, 1, 1) + moved_2) << "widened at the later snapshot";
    f.cache->reader_exit(r.s);
}

} // namespace
