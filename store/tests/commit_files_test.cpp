// What lets a commit force its two files together and without file-size
// changes: the data check of records above the durable mark when a database
// opens (a record whose data did not reach the device is cut with all after
// it), the zeros written ahead of the records in both files, files written
// before either existed, and the side thread the two forces run on.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <stdexcept>

#include <sys/stat.h>

#include "rfx/objects/default_object_model.h"
#include "store/DBStorageFile.h"
#include "store/side_task.h"
#include "store/tx_log_scan.h"
#include "store/tests/cache_test_support.h"
#include "testing/temp_dir.h"

namespace commit_files_test {

using namespace trel;
using namespace trel::testkit;

// A record of objects lying one after another from pos in the data file
// (100 bytes each), with a durable mark and the digest of data.
std::vector<index_item> checked_record(std::uint64_t txid, std::vector<std::uint64_t> ids, std::int64_t pos,
                                       std::uint64_t mark, const std::string& data)
{
    std::vector<index_item> r = tx_record::begin(txid, ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
        r[i + 1] = object_item(ids[i], pos + std::int64_t(100 * i), 100);
        r[i + 1].txid = txid;
    }
    tx_record::set_durable_mark(r, mark);
    const std::string run = data.substr(std::size_t(pos), 100 * ids.size());
    tx_record::set_data_digest(r, tx_record::data_digest(run.data(), run.size()));
    tx_record::seal(r);
    return r;
}

std::string data_bytes(std::size_t n)
{
    std::string d(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        d[i] = char('a' + i % 23);
    return d;
}

// Five transactions of one or two objects, 100 bytes each from 0 on.
// Marks: records 1-3 were written with nothing durable yet, record 4 with
// 2 durable, record 5 with 3.
std::vector<std::vector<index_item>> five_records(const std::string& data)
{
    return {checked_record(1, {1, 2}, 0, 0, data), checked_record(2, {3}, 200, 0, data),
            checked_record(3, {4}, 300, 0, data), checked_record(4, {5, 6}, 400, 2, data),
            checked_record(5, {7}, 600, 3, data)};
}

std::string joined(const std::vector<std::vector<index_item>>& records)
{
    std::string bytes;
    for (const auto& r : records)
        bytes += bytes_of(r);
    return bytes;
}

TEST(StorageDataCheck, RecordsAboveTheDurableMarkWhoseDataIsMissingAreCut)
{
    const std::string good = data_bytes(700);
    const std::vector<std::vector<index_item>> records = five_records(good);
    const std::string index = joined(records);
    const std::uint64_t at4 = bytes_of(records[0]).size() + 2 * bytes_of(records[1]).size();
    struct check_case {
        std::string name;
        std::string index;
        std::string data;
        std::vector<std::uint64_t> ids;
        std::uint64_t max_txid;
        std::uint64_t index_end;
        std::uint64_t data_end;
        std::uint64_t checked;
        std::string warning; // empty: none
    };
    const std::string lost4 = good.substr(0, 400) + std::string(200, '\0') + good.substr(600);
    const std::vector<check_case> cases = {
        {"all data there", index, good, {1, 2, 3, 4, 5, 6, 7}, 5, index.size(), 700, 2, ""},
        // Records 4 and 5 lie above the highest mark (3): checked, and the
        // log ends at the first whose data is not there.
        {"data of the newest missing", index, good.substr(0, 600), {1, 2, 3, 4, 5, 6}, 4,
         index.size() - bytes_of(records[4]).size(), 600, 2,
         fmt::format("Reading index: the data of a transaction record does not match its digest. Offset: {}; the "
                     "index is cut there, 144 bytes dropped.",
                     index.size() - 144)},
        {"data of the one before it zero", index, lost4, {1, 2, 3, 4}, 3, at4, 400, 1,
         fmt::format("Reading index: the data of a transaction record does not match its digest. Offset: {}; the "
                     "index is cut there, {} bytes dropped.",
                     at4, index.size() - at4)},
        // Record 2 is at or below the mark record 5 names: its data is not
        // looked at (it was on the device when that mark was written).
        {"data below the mark is not looked at", index,
         good.substr(0, 200) + std::string(100, 'z') + good.substr(300), {1, 2, 3, 4, 5, 6, 7}, 5, index.size(), 700,
         2, ""},
        // Zeros behind the records are room made ahead: kept, no warning.
        {"room behind the records", index + std::string(48 * 20, '\0'), good + std::string(4096, '\0'),
         {1, 2, 3, 4, 5, 6, 7}, 5, index.size(), 700, 2, ""},
        // A record whose data was cut leaves the zeros before it unfilled.
        {"unwritten space before a cut record",
         joined({records[0], records[1], records[2], records[3]}) + std::string(48 * 3, '\0') + bytes_of(records[4]),
         good.substr(0, 650), {1, 2, 3, 4, 5, 6}, 4, at4 + bytes_of(records[3]).size(), 600, 2,
         fmt::format("Reading index: the data of a transaction record does not match its digest. Found at offset "
                     "{}, behind 144 bytes of unwritten space; the index is cut at offset {}, {} bytes dropped.",
                     index.size() - 144 + 48 * 3, index.size() - 144, 144 + 48 * 3)},
    };
    for (const check_case& c : cases) {
        SCOPED_TRACE(c.name);
        db_dir db;
        DBStorageFile::create(db.dir());
        write_file(db.data(), c.data);
        write_file(db.index(), c.index);
        log_capture log;
        default_object_model model;
        DBStorageFile f(db.dir(), model, 1 << 20);
        std::vector<obj_id> ids;
        f.all_objids(std::back_inserter(ids));
        std::vector<std::uint64_t> got;
        for (const obj_id& id : ids)
            got.push_back(id.value());
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.ids);
        EXPECT_EQ(f.max_txid(), c.max_txid);
        EXPECT_EQ(f.index_end(), c.index_end);
        EXPECT_EQ(f.data_end(), c.data_end);
        EXPECT_EQ(f.data_checked(), c.checked);
        EXPECT_EQ(f.zero_runs_filled(), 0u);
        if (c.warning.empty()) {
            EXPECT_FALSE(log.has_prefix("Reading index: ")) << ::testing::PrintToString(log.messages);
            EXPECT_EQ(read_file(db.index()), c.index) << "nothing is cut";
        } else {
            EXPECT_TRUE(log.has(c.warning)) << ::testing::PrintToString(log.messages);
            EXPECT_EQ(read_file(db.index()).size(), c.index_end);
        }
    }
}

// A record that carries a copy of its data (objects of 100 bytes from pos).
std::vector<index_item> copied_record(std::uint64_t txid, std::vector<std::uint64_t> ids, std::int64_t pos,
                                      std::uint64_t mark, const std::string& data)
{
    std::vector<index_item> r = tx_record::begin(txid, ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
        r[i + 1] = object_item(ids[i], pos + std::int64_t(100 * i), 100);
        r[i + 1].txid = txid;
    }
    tx_record::set_durable_mark(r, mark);
    const std::string run = data.substr(std::size_t(pos), 100 * ids.size());
    tx_record::set_data(r, run.data(), run.size());
    tx_record::seal(r);
    tx_record::append_copy(r, run.data(), run.size());
    return r;
}

// Records with a copy of their data: data that did not reach the device is
// written back from the copy; a copy that does not match ends the log.
TEST(StorageDataCheck, DataMissingBehindACopyIsWrittenBack)
{
    const std::string good = data_bytes(500);
    const std::vector<std::vector<index_item>> records = {
        checked_record(1, {1, 2}, 0, 0, good), copied_record(2, {3}, 200, 1, good),
        copied_record(3, {4, 5}, 300, 1, good)};
    const std::string index = joined(records);
    ASSERT_EQ(bytes_of(records[1]).size(), 3 * 48 + 3 * 48u) << "100 bytes take three items";
    const std::uint64_t at3 = bytes_of(records[0]).size() + bytes_of(records[1]).size();
    struct copy_case {
        std::string name;
        std::string index;
        std::string data;
        std::vector<std::uint64_t> ids;
        std::uint64_t restored;
        std::uint64_t index_end;
        std::string data_after; // the data file's first 500 bytes after opening
    };
    std::string torn_copy = index;
    torn_copy[at3 + 4 * 48 + 10] ^= 0x20; // in the copy of record 3
    const std::vector<copy_case> cases = {
        {"data there", index, good, {1, 2, 3, 4, 5}, 0, index.size(), good},
        {"data of both missing", index, good.substr(0, 200), {1, 2, 3, 4, 5}, 2, index.size(), good},
        {"data of the last zero", index, good.substr(0, 300) + std::string(200, '\0'), {1, 2, 3, 4, 5}, 1,
         index.size(), good},
        {"a copy that does not match", torn_copy, good.substr(0, 300), {1, 2, 3}, 0, at3, good.substr(0, 300)},
        {"a copy that does not match, data there", torn_copy, good, {1, 2, 3, 4, 5}, 0, index.size(), good},
    };
    for (const copy_case& c : cases) {
        SCOPED_TRACE(c.name);
        db_dir db;
        DBStorageFile::create(db.dir());
        write_file(db.data(), c.data);
        write_file(db.index(), c.index);
        log_capture log;
        {
            default_object_model model;
            DBStorageFile f(db.dir(), model, 1 << 20);
            std::vector<obj_id> ids;
            f.all_objids(std::back_inserter(ids));
            std::vector<std::uint64_t> got;
            for (const obj_id& id : ids)
                got.push_back(id.value());
            std::sort(got.begin(), got.end());
            EXPECT_EQ(got, c.ids);
            EXPECT_EQ(f.data_restored(), c.restored);
            EXPECT_EQ(f.index_end(), c.index_end);
        }
        EXPECT_EQ(read_file(db.data()).substr(0, 500), c.data_after);
        EXPECT_EQ(log.has_prefix("Reading index: the data of "), c.restored > 0 || c.index_end < c.index.size())
            << ::testing::PrintToString(log.messages);
    }
}

// Commits into a store whose files hold zeros ahead of the records, reopened
// between rounds: every record reads back as committed, new records go
// behind the old ones, and both files hold room beyond what they use.
TEST(StorageRoom, CommitsAfterReopeningGoBehindTheRecordsNotTheRoom)
{
    store_fixture f;
    std::map<std::uint64_t, std::string> latest;
    for (int round = 0; round < 3; ++round) {
        {
            session_in w(f.cache);
            for (int tx = 0; tx < 20; ++tx) {
                const std::uint64_t id = 0x100 + std::uint64_t((round * 20 + tx) % 45);
                const std::int32_t version = std::int32_t(round * 20 + tx + 1);
                const std::string rec = record_of(id, version, round * 1000 + tx);
                commit_records(*f.cache, w.s, {id}, {rec});
                latest[id] = rec;
            }
        }
        const DBStorageFile& s = f.cache->storage();
        EXPECT_GT(s.data_room(), 0u);
        EXPECT_EQ(read_file(f.dir.data()).size(), s.data_room());
        EXPECT_EQ(read_file(f.dir.index()).size(), s.index_room());
        log_capture log;
        f.reopen();
        EXPECT_FALSE(log.has_prefix("Reading index: ")) << ::testing::PrintToString(log.messages);
        const DBStorageFile& again = f.cache->storage();
        EXPECT_LT(again.data_end(), again.data_room());
        EXPECT_LT(again.index_end(), again.index_room());
        EXPECT_EQ(again.index_end() % 48, 0u);
        EXPECT_EQ(again.max_txid(), std::uint64_t(20 * (round + 1)));
        session_in r(f.cache);
        std::vector<std::uint64_t> ids;
        for (const auto& [id, bytes] : latest)
            ids.push_back(id);
        const std::vector<sent_record> back = read_records(*f.cache, r.s, ids);
        ASSERT_EQ(back.size(), ids.size());
        for (const sent_record& rec : back)
            EXPECT_EQ(rec.bytes, latest[rec.id]) << rec.id;
    }
}

// A small write far behind space that another commit took and has not
// written yet leaves that space a hole: it neither waits for nor writes
// zeros over the whole gap, and what lies on either side reads back.
TEST(StorageRoom, AWriteBehindALargeUnwrittenReservationLeavesTheGapAHole)
{
    db_dir db;
    DBStorageFile::create(db.dir());
    default_object_model m;
    DBStorageFile f(db.dir(), m, std::uint64_t(1) << 30);
    const std::string head(100, 'h');
    const std::string tail(100, 't');
    ASSERT_TRUE(f.write_data(0, head.data(), head.size()));
    const std::uint64_t gap = std::uint64_t(64) << 20;
    ASSERT_TRUE(f.write_data(gap, tail.data(), tail.size()));

    struct stat st {};
    ASSERT_EQ(::stat(db.data().c_str(), &st), 0);
    EXPECT_GE(std::uint64_t(st.st_size), gap + tail.size());
    // Written ahead at the start, and the tail's own block: nowhere near
    // the gap's size.
    EXPECT_LT(std::uint64_t(st.st_blocks) * 512, std::uint64_t(16) << 20);
    std::ifstream in(db.data(), std::ios::binary);
    const auto bytes_at = [&](std::uint64_t pos, std::size_t n) {
        std::string b(n, '?');
        in.seekg(std::streamoff(pos));
        in.read(b.data(), std::streamsize(n));
        return b;
    };
    EXPECT_EQ(bytes_at(0, head.size()), head);
    EXPECT_EQ(bytes_at(gap / 2, 100), std::string(100, '\0'));
    EXPECT_EQ(bytes_at(gap, tail.size()), tail);
}

// The newest commits' data lost as a power loss loses what was not forced
// (a small commit forces the index file alone): the records bring it back.
// A commit too large to carry a copy forced both files; its record is
// covered by the durable mark once a later force has passed it.
TEST(StorageRoom, DataNotForcedComesBackFromTheRecords)
{
    store_fixture f;
    std::map<std::uint64_t, std::string> latest;
    {
        session_in w(f.cache);
        std::vector<std::uint64_t> ids;
        std::vector<std::string> records;
        for (std::uint64_t id = 1; id <= 800; ++id) {
            ids.push_back(id);
            records.push_back(record_of(id, 1, std::int64_t(id)));
            latest[id] = records.back();
        }
        ASSERT_GT(records.size() * records.front().size(), tx_record::data_copy_limit);
        commit_records(*f.cache, w.s, ids, records);
        for (std::uint64_t id = 1000; id < 1010; ++id) {
            latest[id] = record_of(id, 1, std::int64_t(id));
            commit_records(*f.cache, w.s, {id}, {latest[id]});
        }
    }
    f.cache.reset();
    // Zeros over the data of the commits above the highest durable mark
    // (what the device may hold when only their records were forced). The
    // last commit is always among them.
    {
        const std::string index = read_file(f.dir.index());
        tx_log_scan scan;
        std::vector<std::pair<std::uint64_t, tx_record::data_run>> runs;
        scan.run(
            [&index](char* buffer, std::uint64_t n, std::uint64_t pos) -> std::int64_t {
                const std::uint64_t got = pos >= index.size() ? 0 : std::min<std::uint64_t>(n, index.size() - pos);
                std::memcpy(buffer, index.data() + pos, got);
                return std::int64_t(got);
            },
            index.size(),
            [&runs](const index_item* items, std::uint64_t n) {
                runs.emplace_back(items[0].txid, tx_record::data_of(items, n));
            });
        std::string data = read_file(f.dir.data());
        std::size_t zeroed = 0;
        for (const auto& [txid, run] : runs)
            if (txid > scan.durable_mark) {
                std::fill_n(data.begin() + std::ptrdiff_t(run.first), run.bytes, '\0');
                ++zeroed;
            }
        ASSERT_GE(zeroed, 1u);
        ASSERT_LE(zeroed, 10u) << "the large commit is below the mark";
        write_file(f.dir.data(), data);
    }
    log_capture log;
    f.open();
    EXPECT_GE(f.cache->storage().data_restored(), 1u);
    EXPECT_TRUE(log.has_prefix("Reading index: the data of ")) << ::testing::PrintToString(log.messages);
    EXPECT_EQ(f.cache->last_txid(), 11u);
    session_in r(f.cache);
    std::vector<std::uint64_t> ids;
    for (const auto& [id, bytes] : latest)
        ids.push_back(id);
    const std::vector<sent_record> back = read_records(*f.cache, r.s, ids);
    ASSERT_EQ(back.size(), ids.size());
    for (const sent_record& rec : back)
        EXPECT_EQ(rec.bytes, latest[rec.id]) << rec.id;
}

// Files written before room was made ahead and before records carried
// their data's digest (checked in as the store wrote them then): four
// transactions, one a delete. They open, take new commits behind their
// records and open again with both kinds of record.
TEST(StorageOldFiles, FilesWrittenBeforeTheDataDigestOpenAndGrow)
{
    const std::string fixture = source_dir() + "/store/tests/data/written-before-preallocation";
    db_dir db;
    DBStorageFile::create(db.dir());
    const std::string old_data = read_file(fixture + "/store.tsf");
    const std::string old_index = read_file(fixture + "/index.indx");
    ASSERT_FALSE(old_index.empty());
    write_file(db.data(), old_data);
    write_file(db.index(), old_index);
    test_db owner;
    default_object_model model;
    std::unique_ptr<DBCache> cache;
    const auto check = [&](const std::map<std::uint64_t, std::pair<std::int32_t, std::int64_t>>& expected) {
        session_in r(cache);
        std::vector<std::uint64_t> ids;
        for (const auto& [id, v] : expected)
            ids.push_back(id);
        const std::vector<sent_record> back = read_records(*cache, r.s, ids);
        ASSERT_EQ(back.size(), expected.size());
        for (const sent_record& rec : back) {
            EXPECT_EQ(rec.version, expected.at(rec.id).first) << rec.id;
            EXPECT_EQ(rec.value, expected.at(rec.id).second) << rec.id;
        }
        const std::optional<DBStorageFile::inmem_entry> gone = cache->storage().entry(obj_id(0x12));
        ASSERT_TRUE(gone.has_value());
        EXPECT_EQ(gone->flags & tx_record::deleted_flag, tx_record::deleted_flag);
    };
    {
        log_capture log;
        cache = std::make_unique<DBCache>(owner, db.dir(), model, 1 << 26);
        EXPECT_FALSE(log.has_prefix("Reading index: ")) << ::testing::PrintToString(log.messages);
    }
    EXPECT_EQ(cache->last_txid(), 4u);
    EXPECT_EQ(cache->storage().data_end(), old_data.size());
    EXPECT_EQ(cache->storage().index_end(), old_index.size());
    check({{0x10, {1, 100}}, {0x11, {2, 111}}, {0x13, {1, 130}}});
    {
        session_in w(cache);
        commit_records(*cache, w.s, {0x10, 0x14}, {record_of(0x10, 2, 101), record_of(0x14, 1, 140)});
    }
    EXPECT_EQ(read_file(db.data()).substr(0, old_data.size()), old_data) << "the old records stay";
    cache.reset();
    log_capture log;
    cache = std::make_unique<DBCache>(owner, db.dir(), model, 1 << 26);
    EXPECT_FALSE(log.has_prefix("Reading index: ")) << ::testing::PrintToString(log.messages);
    EXPECT_EQ(cache->last_txid(), 5u);
    check({{0x10, {2, 101}}, {0x11, {2, 111}}, {0x13, {1, 130}}, {0x14, {1, 140}}});
    cache.reset();
}

TEST(SideTask, BothTasksRunAndFailuresComeBackAfterBoth)
{
    struct task_case {
        std::string name;
        bool beside_fails;
        bool here_fails;
        std::string expected; // the failure's text, empty: none
    };
    const std::vector<task_case> cases = {
        {"both succeed", false, false, ""},
        {"beside fails", true, false, "beside"},
        {"here fails", false, true, "here"},
        {"both fail: beside's comes back", true, true, "beside"},
    };
    side_task side;
    for (int round = 0; round < 2; ++round) {
        for (const task_case& c : cases) {
            SCOPED_TRACE(c.name);
            std::atomic<int> ran{0};
            std::thread::id beside_thread;
            std::string failure;
            try {
                side.run_beside(
                    [&] {
                        beside_thread = std::this_thread::get_id();
                        ++ran;
                        if (c.beside_fails)
                            throw std::runtime_error("beside");
                    },
                    [&] {
                        ++ran;
                        if (c.here_fails)
                            throw std::runtime_error("here");
                    });
            } catch (const std::runtime_error& e) {
                failure = e.what();
            }
            EXPECT_EQ(ran.load(), 2);
            EXPECT_NE(beside_thread, std::this_thread::get_id());
            EXPECT_EQ(failure, c.expected);
        }
    }
}

} // namespace commit_files_test
