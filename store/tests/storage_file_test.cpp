// The data and transaction-index files of one database: creation that never
// touches an existing database, loading the transaction index back (newest
// record per object, deleted flags), the end of the valid log at the first
// damaged record, and records copied in and out of the data file.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <system_error>

#include "error/server_exceptions.h"
#include "rfx/objects/default_object_model.h"
#include "store/DBStorageFile.h"
#include "store/ObjectInfo.h"
#include "store/db_files.h"
#include "store/tests/store_test_support.h"
#include "srl/srl_exceptions.h"

namespace {

using namespace trel;
using testkit::db_dir;
using testkit::log_capture;
using testkit::object_item;
using testkit::sealed;

// The umask belongs to the whole process and would strip bits from the mode of a new file. Setting
// it to 0 makes the modes seen in a test the ones the storage asked for, and the destructor puts
// the old mask back, even when an ASSERT leaves the test early.
struct umask_guard {
    explicit umask_guard(mode_t m) : old(::umask(m)) {}
    ~umask_guard() { ::umask(old); }
    mode_t old;
};

std::string index_of(const std::vector<std::vector<index_item>>& records)
{
    std::string bytes;
    for (const auto& r : records)
        bytes += testkit::bytes_of(r);
    return bytes;
}

// Three valid records of two objects each (ids 1-6).
std::vector<std::vector<index_item>> three_records()
{
    // Each record is four items of 48 bytes: the opening item, two object items and a closing
    // item. The records therefore start at 0, 192 and 384 and the log ends at 576, numbers that
    // the damage cases below build on.
    return {sealed(1, {object_item(1, 0, 100), object_item(2, 100, 100)}),
            sealed(2, {object_item(3, 200, 100), object_item(4, 300, 100)}),
            sealed(3, {object_item(5, 400, 100), object_item(6, 500, 100)})};
}

struct loaded {
    std::vector<std::uint64_t> ids; // sorted
    std::uint64_t max_txid = 0;
    // End of the valid log, which lies before file_size when unwritten room follows the records.
    std::uint64_t index_end = 0;
    std::uint64_t file_size = 0;
};

loaded open_with_index(const db_dir& db, const std::string& index_bytes)
{
    testkit::write_file(db.index(), index_bytes);
    default_object_model model;
    DBStorageFile f(db.dir(), model, 1 << 20);
    loaded l;
    std::vector<obj_id> ids;
    f.all_objids(std::back_inserter(ids));
    for (const obj_id& id : ids)
        l.ids.push_back(id.value());
    std::sort(l.ids.begin(), l.ids.end());
    l.max_txid = f.max_txid();
    l.index_end = f.index_end();
    // Read while f is still open, so the size shows what loading did to the file and nothing that
    // closing might do.
    l.file_size = testkit::read_file(db.index()).size();
    return l;
}

TEST(StorageCreate, NewDatabaseIsEmptyOwnerOnlyAndNeverCreatedTwice)
{
    umask_guard no_mask(0);
    db_dir db;
    DBStorageFile::create(db.dir());
    EXPECT_EQ(testkit::mode_of(db.dir().str()), 0700u);
    EXPECT_EQ(testkit::mode_of(db.data()), 0600u);
    EXPECT_EQ(testkit::mode_of(db.index()), 0600u);
    {
        log_capture log;
        default_object_model model;
        DBStorageFile f(db.dir(), model);
        EXPECT_EQ(f.max_txid(), 0u);
        // An empty index begins at number 0; once there is a record, the next number is the last
        // one plus 1, as 1 gives 2 further down.
        EXPECT_EQ(f.next_txid(), TransactionId(0));
        EXPECT_EQ(f.data_end(), 0u);
        EXPECT_EQ(f.index_end(), 0u);
        const std::vector<std::string> expected{"index empty! Has 0 entries.",
                                                "DBStorage: base dir       = " + db.dir().str(),
                                                "DBStorage: index pos      = 0", "DBStorage: object pos     = 0"};
        EXPECT_EQ(log.messages, expected);
    }
    // A second creation fails and leaves what is there alone.
    const std::string record = testkit::bytes_of(sealed(1, {object_item(7, 0, 100)}));
    // A valid record is put in place first, so that a second creation which emptied or replaced
    // the file would show up as changed bytes.
    testkit::write_file(db.index(), record);
    EXPECT_THROW(DBStorageFile::create(db.dir()), std::system_error);
    EXPECT_EQ(testkit::read_file(db.index()), record);

    // A missing file is made owner-only too when a database is opened.
    ::unlink(db.data().c_str());
    default_object_model model;
    // The data file is gone while the index still names an object of 100 bytes in it. Opening
    // creates the data file again and still loads transaction 1 from the index.
    DBStorageFile f(db.dir(), model, 1 << 20);
    EXPECT_EQ(testkit::mode_of(db.data()), 0600u);
    EXPECT_EQ(f.max_txid(), 1u);
    EXPECT_EQ(f.next_txid(), TransactionId(2));
}

TEST(StorageLoad, RandomRecordsReopenToTheNewestRecordPerObject)
{
    db_dir db;
    DBStorageFile::create(db.dir());
    std::mt19937_64 rnd(21);
    std::map<std::uint64_t, index_item> model;
    {
        default_object_model m;
        DBStorageFile f(db.dir(), m, 1 << 20);
        std::uint64_t offset = 0;
        for (std::uint64_t tx = 1; tx <= 1000; ++tx) {
            // Between 0 and 50 objects, so records without an object item can occur too.
            const std::size_t n = rnd() % 51;
            std::map<std::uint64_t, index_item> objects; // one item per id, ascending
            // A repeated id overwrites its item and leaves the size unchanged, so the loop runs
            // until there are n different ids. It ends because n is at most 50 and there are 400
            // ids to draw from.
            while (objects.size() < n) {
                const std::uint64_t id = 1 + rnd() % 400;
                objects[id] = object_item(id, std::int64_t(rnd() % 100000), std::int64_t(100 + rnd() % 900),
                                          std::int16_t(rnd() % 4 == 0 ? 1 : 0));
            }
            std::vector<index_item> items;
            for (auto& [id, it] : objects)
                items.push_back(it);
            const std::vector<index_item> record = sealed(tx, items);
            f.store_tx_index(offset, record);
            // Records are packed end to end: an item is 48 bytes, so a record of five items moves
            // the offset by 240.
            offset += record.size() * 48;
            for (const index_item& it : items) {
                // Later transactions replace earlier ones, which is the rule loading has to
                // follow. The number is set by hand because the loaded entry is expected to carry
                // its transaction's number.
                model[it.id] = it;
                model[it.id].txid = tx;
            }
        }
    }
    log_capture log;
    default_object_model m;
    DBStorageFile f(db.dir(), m, 1 << 20);
    EXPECT_EQ(f.max_txid(), 1000u);
    EXPECT_EQ(f.next_txid(), TransactionId(1001));
    // Objects whose newest item is marked deleted are counted as well; the flag is kept in the
    // entry and the entry stays.
    ASSERT_EQ(f.entry_count(), model.size());
    for (const auto& [id, it] : model) {
        const std::optional<DBStorageFile::inmem_entry> e = f.entry(obj_id(id));
        ASSERT_TRUE(e.has_value()) << id;
        EXPECT_EQ(e->pos, std::uint64_t(it.pos));
        EXPECT_EQ(e->size.value(), it.size);
        EXPECT_EQ(e->ix_object.value(), it.ix_object);
        EXPECT_EQ(e->flags, it.flags);
        EXPECT_EQ(e->txid, it.txid);
    }
    EXPECT_TRUE(log.has(fmt::format("index loaded. Has {} entries.", model.size())));
    // An id without an entry gives a location of size 0 and no header data, not an exception.
    EXPECT_EQ(f.object_location(obj_id(999999)).size.value(), 0);
    EXPECT_FALSE(f.load_object_meta_data(obj_id(999999)).has_value());
}

TEST(StorageLoad, DamagedIndexEndsTheValidLogAndIsCutThere)
{
    const std::string good = index_of(three_records());
    const std::uint64_t third = 2 * 4 * 48; // offset of the third record
    std::string absurd = index_of({three_records()[0]});
    {
        std::vector<index_item> r = tx_record::begin(9, 0);
        // The first item holds the number of object items. Multiplied by the 48 bytes of an item,
        // 2^60 becomes 3 * 2^64, which is 0 in 64-bit arithmetic, so a size worked out that way
        // would look small and pass.
        r[0].id = std::uint64_t(1) << 60;
        absurd += testkit::bytes_of(r);
    }
    // The void record takes the place of transaction 2, so objects 3 and 4 are missing while the
    // log runs on to transaction 3.
    std::string void_between = index_of({three_records()[0]}) + testkit::bytes_of(tx_record::make_void(2, 3)) +
                               index_of({three_records()[2]});
    struct damage_case {
        std::string name;
        std::string bytes;
        std::vector<std::uint64_t> ids;
        std::uint64_t max_txid;
        std::uint64_t kept; // bytes of the index after loading
        // An empty text means that no exact wording is checked, not that no warning is expected.
        std::string warning;
    };
    std::vector<damage_case> cases = {
        {"47 bytes", good.substr(0, 47), {}, 0, 0,
         "Reading index: expecting start of transaction record. Offset: 0; the index is cut there, 47 bytes dropped."},
        {"49 bytes", good.substr(0, 49), {}, 0, 0,
         "Reading index: incomplete transaction record at eof. Offset: 0; the index is cut there, 49 bytes "
         "dropped."},
        {"absurd count", absurd, {1, 2}, 1, 192,
         "Reading index: transaction record larger than the file. Offset: 192; the index is cut there, 96 bytes "
         "dropped."},
        {"void record between valid ones", void_between, {1, 2, 5, 6}, 3, void_between.size(), ""},
    };
    // Two or more zero items between records are unwritten space, so the scan steps over them and
    // still finds the records behind.
    for (int items = 2; items <= 5; ++items) {
        const std::string holed = index_of({three_records()[0]}) + std::string(std::size_t(items) * 48, '\0') +
                                  index_of({three_records()[1], three_records()[2]});
        cases.push_back({fmt::format("hole of {} items", items), holed, {1, 2, 3, 4, 5, 6}, 3, holed.size(), ""});
    }
    // With no record behind them the zeros are room for later records: the log ends at 576 and the
    // file keeps its full length.
    for (std::size_t items : {2, 21})
        cases.push_back({fmt::format("zeros at the end, {} items", items), good + std::string(items * 48, '\0'),
                         {1, 2, 3, 4, 5, 6}, 3, good.size(), ""});
    // The torn third record leaves 100 bytes, and the 960 zeros behind them give it enough bytes
    // to look complete. It has to fail as corrupt, with 100 + 960 = 1060 bytes dropped from offset
    // 384.
    cases.push_back({"a torn record with zeros behind it", good.substr(0, third + 100) + std::string(960, '\0'),
                     {1, 2, 3, 4}, 2, third, "Reading index: corrupt transaction record. Offset: 384; the index is cut "
                                             "there, 1060 bytes dropped."});
    // A growth of the file cut short by a kill: zeros written in pieces that
    // are not whole items. The log ends at the last record, and the warning
    // names that offset and every byte behind it, not where the scan gave up.
    cases.push_back({"a torn growth, 16 bytes past a whole item", good + std::string(21 * 48 + 16, '\0'),
                     {1, 2, 3, 4, 5, 6}, 3, good.size(),
                     fmt::format("Reading index: expecting start of transaction record. Found at offset {}, behind "
                                 "1008 bytes of unwritten space; the index is cut at offset {}, 1024 bytes dropped.",
                                 good.size() + 21 * 48, good.size())});
    // A cut at exactly 384 ends the file between two records, so there is nothing to drop; each
    // longer cut leaves a piece of the third record, which must go.
    for (std::uint64_t cut = third; cut < good.size(); ++cut)
        cases.push_back({fmt::format("cut at byte {}", cut), good.substr(0, cut), {1, 2, 3, 4}, 2, third, ""});

    for (const damage_case& c : cases) {
        SCOPED_TRACE(c.name);
        db_dir db;
        DBStorageFile::create(db.dir());
        log_capture log;
        const loaded l = open_with_index(db, c.bytes);
        // The beginning of the name picks the checks, so renaming a case changes what is tested
        // for it. For these zeros the file keeps its length, while the other cases expect it to
        // end at kept.
        if (c.name.rfind("zeros", 0) == 0) {
            // Room written ahead of the records (or space reserved and never
            // written): the log ends before it, and it stays, unreported.
            EXPECT_EQ(l.ids, c.ids);
            EXPECT_EQ(l.max_txid, c.max_txid);
            EXPECT_EQ(l.index_end, c.kept);
            EXPECT_EQ(l.file_size, c.bytes.size());
            EXPECT_FALSE(log.has_prefix("Reading index: ")) << ::testing::PrintToString(log.messages);
            continue;
        }
        EXPECT_EQ(l.ids, c.ids);
        EXPECT_EQ(l.max_txid, c.max_txid);
        EXPECT_EQ(l.index_end, c.kept);
        EXPECT_EQ(l.file_size, c.kept);
        if (!c.warning.empty()) {
            EXPECT_TRUE(log.has(c.warning)) << ::testing::PrintToString(log.messages);
        }
        // The wording depends on how much of the record is left, as the 47 and 49 byte cases show,
        // so only the start of the message is compared here.
        if (c.name.rfind("cut at", 0) == 0 && c.bytes.size() > third) {
            EXPECT_TRUE(log.has_prefix("Reading index: ")) << "a cut record is reported";
        }
    }
}

// Index space that writers reserved and never wrote before a crash lies
// between complete records: opening writes a void record over each run, so
// the file walks record by record from its start with no zero item, keeps
// every record it had, and a second open finds nothing more to do.
TEST(StorageLoad, UnwrittenRunsBetweenRecordsAreMadeVoidWhenOpened)
{
    const auto r = three_records();
    const auto zeros = [](std::size_t items) { return std::string(items * 48, '\0'); };
    struct run_case {
        std::string name;
        std::string bytes;
        std::uint64_t runs;
    };
    const std::vector<run_case> cases = {
        {"two items at the start", zeros(2) + index_of(r), 1},
        {"three items between records", index_of({r[0]}) + zeros(3) + index_of({r[1], r[2]}), 1},
        {"two runs", index_of({r[0]}) + zeros(4) + index_of({r[1]}) + zeros(7) + index_of({r[2]}), 2},
        {"a run next to a void record",
         index_of({r[0]}) + zeros(2) + testkit::bytes_of(tx_record::make_void(2, 1)) + index_of({r[1], r[2]}), 1},
    };
    for (const run_case& c : cases) {
        SCOPED_TRACE(c.name);
        db_dir db;
        DBStorageFile::create(db.dir());
        {
            log_capture log;
            testkit::write_file(db.index(), c.bytes);
            default_object_model model;
            DBStorageFile f(db.dir(), model, 1 << 20);
            EXPECT_EQ(f.zero_runs_filled(), c.runs);
            EXPECT_EQ(f.index_end(), c.bytes.size());
            EXPECT_TRUE(log.has_prefix("Reading index: ")) << "the filled space is reported";
        }
        const std::string after = testkit::read_file(db.index());
        ASSERT_EQ(after.size(), c.bytes.size());
        const testkit::index_walk w = testkit::walk_index(after);
        EXPECT_EQ(w.fault, "");
        // The void records written over the runs add no number to this list.
        EXPECT_EQ(w.txids, (std::vector<std::uint64_t>{1, 2, 3}));
        // Only the unwritten bytes changed.
        for (std::size_t i = 0; i < after.size(); ++i) {
            // A zero byte may belong to a run or to a record, so only bytes that had a value
            // before are compared.
            if (c.bytes[i] != 0) {
                ASSERT_EQ(after[i], c.bytes[i]) << "byte " << i;
            }
        }
        log_capture again;
        // Opens the filled file once more: the log is now silent and the file stays byte for byte
        // the same, so filling happens once.
        const loaded l = open_with_index(db, after);
        EXPECT_EQ(l.ids, (std::vector<std::uint64_t>{1, 2, 3, 4, 5, 6}));
        EXPECT_EQ(l.max_txid, 3u);
        EXPECT_EQ(testkit::read_file(db.index()), after);
        EXPECT_FALSE(again.has_prefix("Reading index: "));
    }

    // One zero item is no reservation's space: damage, and the log ends there.
    db_dir db;
    DBStorageFile::create(db.dir());
    log_capture log;
    // A record without objects already takes two items, so a void record would not fit into one.
    // The log is cut at 192, and the valid transactions 2 and 3 behind it are lost with the rest.
    const std::string lone = index_of({r[0]}) + zeros(1) + index_of({r[1], r[2]});
    const loaded l = open_with_index(db, lone);
    EXPECT_EQ(l.ids, (std::vector<std::uint64_t>{1, 2}));
    EXPECT_EQ(l.file_size, 4u * 48);
    EXPECT_TRUE(log.has_prefix("Reading index: a single unwritten item. Offset: 192;"))
        << ::testing::PrintToString(log.messages);
}

TEST(StorageLoad, AppendingAfterACutReloadsTheNewRecord)
{
    db_dir db;
    DBStorageFile::create(db.dir());
    const std::string good = index_of(three_records());
    // Ten bytes short, the third record is dropped and the log ends at 384. The record appended
    // there takes 144 bytes while the dropped piece had 182, so 38 old bytes would follow it if
    // the file had not been cut.
    testkit::write_file(db.index(), good.substr(0, good.size() - 10));
    {
        default_object_model m;
        DBStorageFile f(db.dir(), m, 1 << 20);
        ASSERT_EQ(f.index_end(), 2u * 4 * 48);
        // Number 3 is used again, because the record that carried it was not kept.
        f.store_tx_index(f.index_end(), sealed(3, {object_item(9, 0, 100)}));
    }
    const loaded l = open_with_index(db, testkit::read_file(db.index()));
    EXPECT_EQ(l.ids, (std::vector<std::uint64_t>{1, 2, 3, 4, 9}));
    EXPECT_EQ(l.max_txid, 3u);
}

// A bit flipped in every byte of the middle record: the whole-record rule
// catches every one (the log then ends before that record); the old rule
// covers only the first n + 1 bytes and the digest.
TEST(StorageLoad, FlippedBitsAreCaughtByTheWholeRecordChecksum)
{
    for (bool old_rule : {false, true}) {
        std::vector<std::vector<index_item>> records = three_records();
        // Only the middle record is sealed by the old rule; its neighbours keep the whole-record
        // one.
        if (old_rule)
            records[1] = testkit::sealed_old_rule(2, {object_item(3, 200, 100), object_item(4, 300, 100)});
        const std::string good = index_of(records);
        const std::size_t first = 4 * 48;
        const std::size_t n = 2;
        for (std::size_t byte = first; byte < first + 4 * 48; ++byte) {
            SCOPED_TRACE(fmt::format("{} rule, byte {} of the record", old_rule ? "old" : "whole", byte - first));
            std::string bad = good;
            bad[byte] = char(bad[byte] ^ 0x10);
            db_dir db;
            DBStorageFile::create(db.dir());
            const loaded l = open_with_index(db, bad);
            const std::size_t at = byte - first;
            const bool in_hash = at < n + 1;
            // The digest sits in the closing item, at bytes 160 to 175 of the record.
            const bool in_digest = at >= 3 * 48 + 16 && at < 3 * 48 + 32;
            // Under the old rule, bytes outside both ranges and outside the object items are
            // flipped too, but nothing is expected of them.
            if (!old_rule || in_hash || in_digest) {
                // The valid third record is lost too, since loading stops at the first record that
                // fails.
                EXPECT_EQ(l.ids, (std::vector<std::uint64_t>{1, 2}));
                EXPECT_EQ(l.index_end, first);
            } else if (at >= 48 && at < 3 * 48) {
                // An object item: the old rule loads the changed item.
                EXPECT_EQ(l.index_end, good.size());
                EXPECT_EQ(l.max_txid, 3u);
            }
        }
    }
}

TEST(StorageRecords, CopiesInAndOutOfTheDataFile)
{
    db_dir db;
    DBStorageFile::create(db.dir());
    default_object_model m;
    DBStorageFile f(db.dir(), m, 1 << 20);
    testkit::stored_record_parts parts;
    parts.id = 0x42;
    parts.ids = {7, 8};
    // A record is 100 bytes, eight for each referred id and its body, so 100 + 16 + 39884 gives
    // exactly 40000.
    parts.body = 40000 - 100 - 16;
    const std::string record = testkit::stored_record_bytes(parts);
    ASSERT_EQ(record.size(), 40000u);

    // The reserved end exactly at the record's end is enough; one byte less is not.
    {
        std::istringstream in(record);
        std::uint64_t consumed = 0;
        EXPECT_THROW(f.store_objectdata(0, record.size() - 1, in, consumed), exception_unexpected_stream_pos);
    }
    // The failed call may have used up part of the first stream, so the second attempt starts with
    // a fresh one and writes at offset 0 again.
    std::istringstream in(record);
    std::uint64_t consumed = 0;
    DBStorageFile::stored_record rec = f.store_objectdata(0, record.size(), in, consumed);
    EXPECT_EQ(consumed, record.size());
    EXPECT_EQ(rec.bytes, record.size());
    EXPECT_EQ(rec.id, obj_id(0x42));
    EXPECT_EQ(rec.ix_object, 112u);
    ASSERT_EQ(rec.refs.size(), 2u);
    EXPECT_EQ(rec.refs[1], obj_id(8));

    // Out again in pieces of 16,384, 16,384 and 7,232 bytes.
    struct piece_recorder : std::stringbuf {
        std::vector<std::streamsize> pieces;
        // ostream::write passes its block to xsputn, so noting n here shows the size of each
        // single write, which the joined text could not.
        std::streamsize xsputn(const char* s, std::streamsize n) override
        {
            pieces.push_back(n);
            return std::stringbuf::xsputn(s, n);
        }
    } sink;
    std::ostream out(&sink);
    f.copy_objectdata(0, object_size(40000), out);
    EXPECT_EQ(sink.pieces, (std::vector<std::streamsize>{16384, 16384, 7232}));
    EXPECT_EQ(sink.str(), record);

    // A copy that reaches the end of the file (behind the zeros written
    // ahead of the records) ends with an error, never loops.
    std::ostringstream past;
    try {
        // Starts 10000 bytes before the end of the file and asks for 20000, so half can be read
        // and the message must name the 10000 left over.
        f.copy_objectdata(std::int64_t(f.data_room()) - 10000, object_size(20000), past);
        FAIL() << "no error";
    } catch (const exception_reading_file& e) {
        EXPECT_NE(std::string(e.what()).find("remaining to read 10000"), std::string::npos) << e.what();
    }

    // A record count that does not match the items writes nothing.
    std::vector<index_item> wrong = sealed(5, {object_item(1, 0, 100)});
    // The count says three objects while the record holds one. The check has to come before the
    // first write, as the index file must still be empty afterwards.
    wrong[0].id = 3;
    EXPECT_THROW(f.store_tx_index(0, wrong), exception_corrupt_index_file);
    EXPECT_EQ(testkit::read_file(db.index()).size(), 0u);
}

TEST(StorageRecords, HeaderDataOfStoredRecordsComesFromTheDataFile)
{
    db_dir db;
    DBStorageFile::create(db.dir());
    testkit::stored_record_parts parts;
    parts.id = 0x77;
    parts.version = 5;
    parts.ids = {3, 1};
    const std::string record = testkit::stored_record_bytes(parts);
    // The 50 bytes in front make the position matter: code that read from offset 0 would find
    // filler instead of a record header.
    testkit::write_file(db.data(), std::string(50, 'x') + record);
    // The item is marked deleted, and the header data must be found all the same.
    index_item it = object_item(0x77, 50, std::int64_t(record.size()), 1);
    it.ix_object = 112;
    testkit::write_file(db.index(), testkit::bytes_of(sealed(1, {it})));
    default_object_model m;
    DBStorageFile f(db.dir(), m, 1 << 20);
    const auto meta = f.load_object_meta_data(obj_id(0x77));
    ASSERT_TRUE(meta.has_value());
    EXPECT_EQ(meta->version, obj_version(5));
    EXPECT_EQ(meta->flags, 1);
    EXPECT_EQ(meta->pos, 50u);
    ASSERT_EQ(meta->refs.size(), 2u);
    // Referred ids come back in stored order, 3 before 1, not sorted.
    EXPECT_EQ(meta->refs[0], obj_id(3));
    EXPECT_EQ(f.object_location(obj_id(0x77)).pos.value(), 50);
    EXPECT_EQ(f.data_end(), 50 + record.size());
}

TEST(TransactionIdValue, ComparesCountsAndWritesEightBytes)
{
    struct cmp_case {
        std::uint64_t a, b;
        bool less, equal;
    };
    // The largest value compares above 1 because numbers are compared unsigned and do not wrap
    // around; read as signed it would be -1 and count as smaller.
    for (const cmp_case& c : std::vector<cmp_case>{{1, 2, true, false},
                                                   {2, 2, false, true},
                                                   {0xffffffffffffffffULL, 1, false, false},
                                                   {0, 0xffffffffffffffffULL, true, false}}) {
        EXPECT_EQ(TransactionId(c.a) < TransactionId(c.b), c.less);
        EXPECT_EQ(TransactionId(c.a) == c.b, c.equal);
        EXPECT_EQ(TransactionId(c.a) > TransactionId(c.b), !c.less && !c.equal);
        EXPECT_EQ(TransactionId(c.a) <= c.b, c.less || c.equal);
    }
    TransactionId t(4294967294ULL);
    // The step up from 2^32 - 2 leads to 0, although the number is stored in 64 bits. The postfix
    // operators return the new value, unlike the built-in ones: five++ below gives 6 and five--
    // gives 5 again.
    EXPECT_EQ(std::uint64_t(t++), 0u);
    TransactionId five(5);
    EXPECT_EQ(std::uint64_t(five++), 6u);
    EXPECT_EQ(std::uint64_t(five--), 5u);
    EXPECT_EQ(static_cast<std::string>(TransactionId(7)), "7");
    std::ostringstream os;
    TransactionId(7).write(os);
    // Lowest byte first. The length is given because the text contains zero bytes, at which a
    // plain literal would end.
    EXPECT_EQ(os.str(), std::string("\x07\0\0\0\0\0\0\0", 8));
    TransactionId back;
    // Only two of the eight bytes are there; they fill the low end, 0x01 + 0x02 * 256 = 0x0201,
    // and the rest counts as 0.
    std::istringstream is(std::string("\x01\x02", 2));
    back.read(is);
    EXPECT_EQ(std::uint64_t(back), 0x0201u);
    EXPECT_EQ(TransactionId::storage_size(), 8u);
}

// The transaction-number file: two numbers at 0 and 8, forced when
// written, 0 where the file is short; made owner-only.
TEST(StorageFiles, TransactionNumberFileHoldsTwoNumbers)
{
    umask_guard no_mask(0);
    db_dir db;
    DBStorageFile::create(db.dir());
    const std::string path = db.file("tx.id");
    {
        DBStorageFile::TxIdFile f(db.dir());
        EXPECT_EQ(testkit::mode_of(path), 0600u);
        EXPECT_EQ(std::uint64_t(f.tx_begin()), 0u) << "an empty file reads 0";
        EXPECT_EQ(std::uint64_t(f.tx_end()), 0u);
        // The end number is written first, into an empty file, which leaves a gap of eight bytes
        // before it.
        EXPECT_TRUE(f.tx_end(TransactionId(0x0102030405060708ULL)));
        EXPECT_EQ(std::uint64_t(f.tx_begin()), 0u) << "the bytes before the end number read 0";
        EXPECT_TRUE(f.tx_begin(TransactionId(7)));
        EXPECT_EQ(std::uint64_t(f.tx_begin()), 7u);
        EXPECT_EQ(std::uint64_t(f.tx_end()), 0x0102030405060708ULL);
    }
    EXPECT_EQ(testkit::read_file(path), std::string("\x07\0\0\0\0\0\0\0\x08\x07\x06\x05\x04\x03\x02\x01", 16));
    // A file cut short: the missing high bytes are 0.
    testkit::write_file(path, std::string("\x05\0\0\0\0\0\0\0\x09\x01", 10));
    // Ten bytes hold the begin number whole and two bytes of the end number: 0x09 + 0x01 * 256 =
    // 0x0109.
    DBStorageFile::TxIdFile f(db.dir());
    EXPECT_EQ(std::uint64_t(f.tx_begin()), 5u);
    EXPECT_EQ(std::uint64_t(f.tx_end()), 0x0109u);
}

// Renaming and removing files named by an object id or a text plus a
// suffix; failures are ignored, and a name that is not one plain file name
// touches nothing.
TEST(StorageFiles, RenameAndRemoveByObjectIdOrName)
{
    db_dir db;
    DBStorageFile::create(db.dir());
    const std::string dir = db.dir().str();
    // Files of an object are named by its id in sixteen hex digits, so 0xabc becomes
    // 0000000000000abc.
    ObjectInfo info(obj_id(0xabc), obj_id(1));
    testkit::write_file(db.file("0000000000000abc.tix"), "a");
    testkit::write_file(db.file("name.fix"), "b");
    // Sits beside the database directory, exactly where the name ../outside with the suffix .fix
    // would lead.
    testkit::write_file(dir + "/../outside.fix", "c");

    DBStorageFile::db_rename(dir, ".tix", ".old")(&info);
    EXPECT_EQ(testkit::read_file(db.file("0000000000000abc.old")), "a");
    EXPECT_FALSE(filepath(db.file("0000000000000abc.tix")).exists());
    DBStorageFile::db_rename(dir, ".fix", ".tix")(std::string("name"));
    EXPECT_EQ(testkit::read_file(db.file("name.tix")), "b");
    // Missing files: nothing happens and nothing is thrown.
    DBStorageFile::db_rename(dir, ".fix", ".tix")(std::string("missing"));
    DBStorageFile::db_remove(dir, ".fix")(std::string("missing"));

    // Each name is tried with both operations. Of these only ../outside leads to a file that
    // exists, so the check of its content after the loop catches a removal as well as a rename.
    for (const std::string bad : {"", ".", "..", "../outside", "a/b"}) {
        DBStorageFile::db_remove(dir, ".fix")(bad);
        DBStorageFile::db_rename(dir, ".fix", ".gone")(bad);
    }
    EXPECT_EQ(testkit::read_file(dir + "/../outside.fix"), "c");

    DBStorageFile::db_remove(dir, ".old")(&info);
    EXPECT_FALSE(filepath(db.file("0000000000000abc.old")).exists());
    DBStorageFile::db_remove(dir, ".tix")(std::string("name"));
    EXPECT_FALSE(filepath(db.file("name.tix")).exists());
    ::unlink((dir + "/../outside.fix").c_str());
}

} // namespace
