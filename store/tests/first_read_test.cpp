// What the store holds per object once a database is opened again: the
// location of an object's record moves from the files' entries into its
// version on the first lookup (held once, never lost or changed on the way),
// writers take stored objects over the same way, and a version holds no
// block for an empty referred-id list and no serializer id of its own.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "error/server_exceptions.h"
#include "store/tests/cache_test_support.h"

namespace {

using namespace trel;
using namespace trel::testkit;

using stored = std::optional<DBStorageFile::inmem_entry>;

// Two empty values count as equal and end the check before either is dereferenced. The ASSERT
// leaves only this helper, so a calling loop goes on to its next id, and each message carries the
// id that differs.
void expect_same(const stored& a, const stored& b, std::uint64_t id)
{
    ASSERT_EQ(a.has_value(), b.has_value()) << id;
    if (!a)
        return;
    EXPECT_EQ(a->pos, b->pos) << id;
    EXPECT_EQ(a->size.value(), b->size.value()) << id;
    EXPECT_EQ(a->ix_object.value(), b->ix_object.value()) << id;
    EXPECT_EQ(a->txid, b->txid) << id;
    EXPECT_EQ(a->flags, b->flags) << id;
}

// A record of the serializer whose id bytes count up from srl_byte.
std::string record_with(std::uint64_t id, std::int32_t version, unsigned char srl_byte,
                        std::vector<std::uint64_t> refs = {})
{
    stored_record_parts p;
    p.id = id;
    p.version = version;
    p.ids = std::move(refs);
    p.body = 8;
    p.srl_byte = srl_byte;
    return stored_record_bytes(p);
}

// Builds the id that record_with is expected to store for the same start byte: 0x10 gives the
// bytes 0x10, 0x11, 0x12 and so on up to the id's size. The cast keeps the low eight bits, so a
// high start byte wraps past 0xff to 0.
srl_id srl_of(unsigned char srl_byte)
{
    std::array<std::uint8_t, srl_id::size> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = std::uint8_t(srl_byte + i);
    return srl_id(bytes);
}

// Returns the cache's own entries, so a test can inspect what a version holds rather than what a
// reader is sent. The pointers are used after reader_exit while the cache is still open; no test
// here keeps them across a reopen.
std::vector<object_tx_details*> look_up(DBCache& cache, DBSession& s, const std::vector<std::uint64_t>& ids)
{
    cache.reader_entry(s);
    std::vector<object_tx_details*> entries;
    // The entry has to be paired with one exit on the failing path as well, so the exit runs
    // before the exception goes on to the test.
    try {
        entries = cache.read_oi(s, ids_of(ids));
    } catch (...) {
        cache.reader_exit(s);
        throw;
    }
    cache.reader_exit(s);
    return entries;
}

// Both ends are included: range(1, 3) gives 1, 2 and 3, and a from above to gives an empty list.
std::vector<std::uint64_t> range(std::uint64_t from, std::uint64_t to)
{
    std::vector<std::uint64_t> ids;
    for (std::uint64_t id = from; id <= to; ++id)
        ids.push_back(id);
    return ids;
}

// Objects 1..n over several transactions: every fifth refers to the next
// two, every third is updated later, every seventh deleted.
constexpr std::uint64_t stored_objects = 240;

// Runs eight transactions: six of 40 new objects, one update of 80 objects and one deletion of 34.
// The object count must stay a multiple of 40, since each round writes a full block. The tests
// rely on the deletion being last and on the update dropping references: object 15 first refers to
// 16 and 17, and its second version refers to nothing.
void store_objects(store_fixture& f)
{
    session_in w(f.cache);
    for (std::uint64_t from = 1; from <= stored_objects; from += 40) {
        std::vector<std::uint64_t> ids;
        std::vector<std::string> records;
        for (std::uint64_t id = from; id < from + 40; ++id) {
            ids.push_back(id);
            records.push_back(id % 5 == 0 ? record_of(id, 1, std::int64_t(id), {id + 1, id + 2})
                                          : record_of(id, 1, std::int64_t(id)));
        }
        commit_records(*f.cache, w.s, ids, records);
    }
    std::vector<std::uint64_t> updated, deleted;
    std::vector<std::string> records;
    for (std::uint64_t id = 3; id <= stored_objects; id += 3) {
        updated.push_back(id);
        records.push_back(record_of(id, 2, std::int64_t(id) + 1000));
    }
    commit_records(*f.cache, w.s, updated, records);
    // Multiples of 21 are both updated and deleted, so their last record is version 2.
    for (std::uint64_t id = 7; id <= stored_objects; id += 7)
        deleted.push_back(id);
    erase_ids(*f.cache, w.s, deleted);
}

TEST(CacheFirstRead, TheLocationMovesIntoTheVersionAndIsHeldOnce)
{
    store_fixture f;
    store_objects(f);
    const std::uint64_t last = f.cache->last_txid();
    f.reopen();
    // The 34 deleted objects keep an entry as well, so the count is 240 and not 206.
    ASSERT_EQ(f.cache->storage().entry_count(), stored_objects);
    EXPECT_GT(f.cache->storage().entry_bytes(), 0u);

    // newest_stored has to answer without moving an entry; otherwise the upper half would have
    // lost its entries by the check after the first read.
    std::map<std::uint64_t, stored> before;
    for (std::uint64_t id = 1; id <= stored_objects; ++id)
        before[id] = f.cache->newest_stored(obj_id(id));
    session_in s(f.cache);
    std::map<std::uint64_t, std::vector<obj_id>> changed_before;
    for (std::uint64_t t : {std::uint64_t(0), std::uint64_t(3), last - 1, last})
        changed_before[t] = f.cache->ids_changed_after(s.s, t);

    // Half the objects are read: their entries go, the others stay.
    const std::vector<sent_record> half = read_records(*f.cache, s.s, range(1, stored_objects / 2));
    ASSERT_EQ(half.size(), stored_objects / 2);
    EXPECT_EQ(f.cache->storage().entry_count(), stored_objects / 2);
    for (std::uint64_t id = 1; id <= stored_objects; ++id)
        EXPECT_EQ(f.cache->storage().entry(obj_id(id)).has_value(), id > stored_objects / 2) << id;

    // The rest: nothing is left in the files' entries, nor held for them.
    const std::vector<sent_record> rest = read_records(*f.cache, s.s, range(stored_objects / 2 + 1, stored_objects));
    ASSERT_EQ(rest.size(), stored_objects / 2);
    EXPECT_EQ(f.cache->storage().entry_count(), 0u);
    EXPECT_EQ(f.cache->storage().entry_bytes(), 0u);
    EXPECT_EQ(f.cache->object_count(), stored_objects);

    // The versions hold what the entries held, with the number of the
    // transaction that wrote each record.
    for (std::uint64_t id = 1; id <= stored_objects; ++id)
        expect_same(f.cache->newest_stored(obj_id(id)), before[id], id);
    // Object 6 was updated and reads 1006; object 7 was only deleted and keeps the value 7.
    for (const sent_record& r : half)
        EXPECT_EQ(r.value, std::int64_t(r.id) + (r.id % 3 == 0 ? 1000 : 0)) << r.id;
    for (object_tx_details* e : look_up(*f.cache, s.s, range(1, stored_objects))) {
        const std::uint64_t id = e->id.value();
        const object_location& at = e->newest()->location;
        EXPECT_EQ(at.version.value(), id % 3 == 0 ? 2 : 1) << id;
        EXPECT_EQ(at.deleted(), id % 7 == 0) << id;
        const std::vector<obj_id> refs(at.refs.begin(), at.refs.end());
        // Object 10 refers to 11 and 12. Object 15 lost its references in the update, while 35 was
        // deleted without an update and still lists 36 and 37.
        const bool refers = id % 5 == 0 && id % 3 != 0;
        EXPECT_EQ(refs, refers ? ids_of({id + 1, id + 2}) : std::vector<obj_id>()) << id;
    }

    // Every id is listed once, and the same ids changed after each number.
    std::vector<obj_id> all;
    // The order of the listing is not part of the check, so it is sorted first; an id listed twice
    // would make the list longer than 240 and fail the comparison.
    f.cache->all_objids(std::back_inserter(all));
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, ids_of(range(1, stored_objects)));
    for (const auto& [t, ids] : changed_before)
        EXPECT_EQ(f.cache->ids_changed_after(s.s, t), ids) << "after " << t;
    EXPECT_EQ(changed_before[last].size(), 0u);
    EXPECT_EQ(changed_before[last - 1].size(), stored_objects / 7) << "the deletion was the last transaction";
}

// The unknown id fails the whole read, yet objects 1 and 2 have already moved into versions by
// then, which leaves 238 entries.
TEST(CacheFirstRead, UnknownIdsLeaveTheStoredEntriesAsTheyAre)
{
    store_fixture f;
    store_objects(f);
    f.reopen();
    session_in s(f.cache);
    EXPECT_THROW(read_records(*f.cache, s.s, {1, 2, 0xdead}), exception_unknown_objects);
    EXPECT_EQ(f.cache->object_count(), 2u) << "only the known objects were taken over";
    EXPECT_EQ(f.cache->storage().entry_count(), stored_objects - 2);
    // An id asked for twice is answered twice, hence three records.
    EXPECT_EQ(read_records(*f.cache, s.s, {1, 2, 1}).size(), 3u) << "and they read as before";
}

TEST(CacheFirstRead, WritersTakeOverStoredObjectsTheyChangeOrDelete)
{
    store_fixture f;
    {
        session_in w(f.cache);
        commit_records(*f.cache, w.s, {1, 2, 3},
                       {record_of(1, 1, 10), record_of(2, 1, 20), record_of(3, 4, 30, {1, 2})});
    }
    f.reopen();
    const stored three = f.cache->newest_stored(obj_id(3));
    ASSERT_TRUE(three.has_value());
    {
        session_in w(f.cache);
        // No read came first: the stored version is what the versions are
        // checked against.
        EXPECT_THROW(commit_records(*f.cache, w.s, {2}, {record_of(2, 1, 21)}), exception_concurrent_update);
        commit_records(*f.cache, w.s, {1}, {record_of(1, 2, 11)});
        erase_ids(*f.cache, w.s, {3});
    }
    // Object 1 was moved by its update, 3 by its deletion and 2 by the refused commit, which had
    // to look up the stored version 1 to turn down another version 1.
    EXPECT_EQ(f.cache->storage().entry_count(), 0u);
    session_in r(f.cache);
    EXPECT_EQ(read_records(*f.cache, r.s, {1})[0].value, 11);

    f.reopen();
    const stored gone = f.cache->newest_stored(obj_id(3));
    ASSERT_TRUE(gone.has_value());
    EXPECT_EQ(gone->flags & 1, 1);
    // The deletion's item names the last record whole, its body offset too.
    EXPECT_EQ(gone->pos, three->pos);
    EXPECT_EQ(gone->size.value(), three->size.value());
    EXPECT_EQ(gone->ix_object.value(), three->ix_object.value());
    // Object 3 refers to two ids of eight bytes each, so its body starts at 96 + 16 = 112.
    EXPECT_EQ(gone->ix_object.value(), 96 + 2 * 8);
    session_in r2(f.cache);
    const std::vector<sent_record> back = read_records(*f.cache, r2.s, {1, 2, 3});
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[0].value, 11);
    EXPECT_EQ(back[1].value, 20);
    EXPECT_EQ(back[2].value, 30) << "a deleted object is sent as its last record";
}

TEST(CacheFirstRead, VersionsHoldNoEmptyListAndShareSerializerIds)
{
    store_fixture f;
    const std::vector<std::uint64_t> ids{1, 2, 3, 4};
    const std::map<std::uint64_t, unsigned char> srl_byte{{1, 0x10}, {2, 0x10}, {3, 0x40}, {4, 0x40}};
    {
        session_in w(f.cache);
        commit_records(*f.cache, w.s, ids,
                       {record_with(1, 1, 0x10), record_with(2, 1, 0x10, {1}), record_with(3, 1, 0x40),
                        record_with(4, 1, 0x40, {1, 2, 3})});
    }
    // Run once on versions made by the commit and once on versions built from the files, since
    // both ways have to share serializer ids and leave empty lists without storage.
    const auto check = [&] {
        session_in s(f.cache);
        const std::vector<object_tx_details*> entries = look_up(*f.cache, s.s, ids);
        std::map<unsigned char, const srl_id*> copy;
        for (object_tx_details* e : entries) {
            const std::uint64_t id = e->id.value();
            const object_location& at = e->newest()->location;
            EXPECT_EQ(at.refs.has_storage(), !at.refs.empty()) << id;
            EXPECT_EQ(at.refs.size(), id == 2 ? 1u : id == 4 ? 3u : 0u) << id;
            EXPECT_TRUE(at.srl.get() == srl_of(srl_byte.at(id))) << id;
            // The map inserts a null pointer for a new start byte, and the reference lets the next
            // lines fill it in place. Later objects with that byte must then show the same
            // address, not just an equal value.
            const srl_id*& first = copy[srl_byte.at(id)];
            if (first == nullptr)
                first = &at.srl.get();
            EXPECT_EQ(&at.srl.get(), first) << "one copy per serializer id, " << id;
        }
        // Stops here when a group is absent, because at() below would throw.
        ASSERT_EQ(copy.size(), 2u);
        EXPECT_NE(copy.at(0x10), copy.at(0x40));
    };
    {
        SCOPED_TRACE("as committed");
        check();
    }
    f.reopen();
    {
        SCOPED_TRACE("as read back from the files");
        check();
    }
}

} // namespace
