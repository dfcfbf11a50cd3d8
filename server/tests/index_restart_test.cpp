// A field index made over the wire across restarts of a real database
// server: after an orderly stop its file is trusted as it is; a file that no
// longer matches what the database recorded is rebuilt, and objects stored
// after the recorded state are indexed again, when the first session
// connects, which then queries through the index.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "catalogue/option.h"
#include "rfx/field_name.h"
#include "server/tests/select_requests_test_support.h"
#include "server/types/index_desc.h"

namespace index_restart_test {

using selecttest::part;

const trel::cls_id part_cls("selecttest::part");
const trel::field_name value_field("value");

// What a listing tells of the field index of part::value.
struct listed_index {
    bool found = false;
    std::string file;
    std::uint16_t status = trel::index_status::uninitialized;
    std::uint64_t objects = 0;
};

listed_index value_index(trel::odb& db)
{
    listed_index out;
    const trel::indices* list = db.indices("selecttest::part.*");
    if (!list)
        return out;
    for (const trel::type_index* t : *list)
        for (auto f = t->mbr_begin(); f != t->mbr_end(); ++f)
            if ((*f)->name().text() == "selecttest::part::value") {
                out.found = true;
                out.file = (*f)->file_path();
                out.status = (*f)->status().code();
                out.objects = (*f)->object_count();
            }
    return out;
}

// Counts of parts whose value is below each bound, through the index.
std::vector<std::uint64_t> counts_below(trel::odb& db, const std::vector<int>& bounds)
{
    std::vector<std::uint64_t> out;
    for (int b : bounds) {
        const std::string text = "count<selecttest::part>(lt(value, " + std::to_string(b) + "))";
        trel::obj_ref none;
        out.push_back(db.query(none, text, trel::fetch_options()));
    }
    return out;
}

class IndexRestart : public selecttest::shop_server {
protected:
    // The orderly stop and a new server on the same directories.
    void restart()
    {
        stop();
        start();
    }
    // Parts 0..29, the last `stored_after` of them stored after the index
    // of part::value was made.
    void fill(trel::odb& db, int stored_after = 20)
    {
        commit_parts(db, 0, 30 - stored_after);
        db.create_index(part_cls, value_field, trel::index_type::btree, trel::option_set());
        if (stored_after > 0)
            commit_parts(db, 30 - stored_after, stored_after);
    }
    // Two orderly restarts in a row (the second with the index unchanged
    // since the first): each time the same file is opened, good, with every
    // object.
    void expect_trusted_over_restarts(int stored_after)
    {
        listed_index made;
        {
            auto db = login();
            fill(*db, stored_after);
            made = value_index(*db);
            ASSERT_TRUE(made.found);
            EXPECT_EQ(made.status, trel::index_status::good);
            EXPECT_EQ(counts_below(*db, bounds), expected);
        }
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            restart();
            cataloguetest::client db;
            ASSERT_NO_THROW(db = login());
            // The queries first: the index's file is read beside the
            // session, and a listing taken meanwhile says "updating".
            EXPECT_EQ(counts_below(*db, bounds), expected);
            const listed_index opened = value_index(*db);
            ASSERT_TRUE(opened.found);
            // A rebuild would have given the index a new file.
            EXPECT_EQ(opened.file, made.file);
            EXPECT_EQ(opened.status, trel::index_status::good);
            EXPECT_EQ(opened.objects, 30u);
        }
    }

    const std::vector<int> bounds{0, 1, 10, 15, 30, 1000};
    const std::vector<std::uint64_t> expected{0, 1, 10, 15, 30, 30};
};

// The index made over the wire just before the stop: nothing changed it
// since the request stored it.
TEST_F(IndexRestart, IndexMadeLastIsTrustedAfterOrderlyStops) { expect_trusted_over_restarts(0); }

// Objects stored after the index was made changed it since.
TEST_F(IndexRestart, IndexKeptUpIsTrustedAfterOrderlyStops) { expect_trusted_over_restarts(20); }

// The file changed behind the database's back while it was stopped: the
// first connect rebuilds the index aside and answers through it once
// rebuilt; the rebuilt index is then trusted after the next orderly stop.
TEST_F(IndexRestart, StaleFileIsRebuiltForTheConnectingSession)
{
    enum class damage { counter_ahead, half_written, missing };
    const struct {
        const char* name;
        damage how;
    } cases[] = {
        {"written back after it was recorded", damage::counter_ahead},
        {"write-back cut short", damage::half_written},
        {"file missing", damage::missing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string file;
        {
            auto db = login();
            if (!value_index(*db).found)
                fill(*db);
            file = value_index(*db).file;
            ASSERT_FALSE(file.empty());
        }
        stop();
        ASSERT_TRUE(std::filesystem::exists(file));
        if (c.how == damage::missing) {
            std::filesystem::remove(file);
        } else {
            // The two counter words at the start of the file.
            std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
            std::uint64_t words[2] = {0, 0};
            ASSERT_TRUE(f.read(reinterpret_cast<char*>(words), sizeof words));
            ASSERT_EQ(words[0], words[1]);
            words[0] += 1;
            if (c.how == damage::counter_ahead)
                words[1] += 1;
            f.seekp(0);
            ASSERT_TRUE(f.write(reinterpret_cast<const char*>(words), sizeof words));
        }
        start();
        listed_index rebuilt;
        {
            cataloguetest::client db;
            ASSERT_NO_THROW(db = login());
            // The database opens at once and rebuilds the index aside: a
            // listing meanwhile says so, and a query waits for it.
            const listed_index meanwhile = value_index(*db);
            // Seen before its work starts, or while it is caught up with what
            // the rebuild read, the index is listed as updating.
            EXPECT_TRUE(meanwhile.status == trel::index_status::rebuilding_preprocess ||
                        meanwhile.status == trel::index_status::rebuilding ||
                        meanwhile.status == trel::index_status::updating || meanwhile.file != file)
                << meanwhile.status;
            EXPECT_EQ(counts_below(*db, bounds), expected);
            rebuilt = value_index(*db);
            ASSERT_TRUE(rebuilt.found);
            EXPECT_NE(rebuilt.file, file);
            EXPECT_EQ(rebuilt.status, trel::index_status::good);
            EXPECT_EQ(rebuilt.objects, 30u);
        }
        restart();
        cataloguetest::client db;
        ASSERT_NO_THROW(db = login());
        EXPECT_EQ(counts_below(*db, bounds), expected);
        const listed_index kept = value_index(*db);
        EXPECT_EQ(kept.file, rebuilt.file);
        EXPECT_EQ(kept.status, trel::index_status::good);
    }
}

// The database's files as a power cut leaves them, taken while the server
// served objects stored after the last orderly stop: the first connect
// indexes those objects again and then answers through the index.
TEST_F(IndexRestart, CrashImageIsCaughtUpForTheConnectingSession)
{
    std::filesystem::path database;
    {
        auto db = login();
        fill(*db);
        database = std::filesystem::path(value_index(*db).file).parent_path();
    }
    restart();
    const std::filesystem::path image = std::filesystem::path(dir.path()) / "image";
    {
        auto db = login();
        commit_parts(*db, 30, 10);
        std::vector<trel::obj_ref> holders;
        for (int i = 0; i < 3; ++i)
            holders.emplace_back(selecttest::holder::kmv_class, new selecttest::holder(nullptr));
        db->commit(holders);
        std::filesystem::copy(database, image, std::filesystem::copy_options::recursive);
    }
    stop();
    std::filesystem::remove_all(database);
    std::filesystem::rename(image, database);

    const std::vector<std::uint64_t> now{0, 1, 10, 15, 30, 40};
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        start();
        cataloguetest::client db;
        ASSERT_NO_THROW(db = login());
        // The catch-up runs beside the session: a query waits for it, a
        // listing taken meanwhile says "updating". Once the queries have
        // answered, the index is caught up and listed good.
        EXPECT_EQ(counts_below(*db, bounds), now);
        const listed_index opened = value_index(*db);
        EXPECT_EQ(opened.status, trel::index_status::good);
        EXPECT_EQ(opened.objects, 40u);
        EXPECT_EQ(db->count("selecttest::holder"), 3u);
        db.reset();
        stop();
    }
}

} // namespace index_restart_test
