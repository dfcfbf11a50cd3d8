// A database object's life: creation of its files, loading and creating its
// configuration, the in-process client, names, queues, tidy and the
// destructor's report.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "error/server_exceptions.h"
#include "platform/directory.h"
#include "store/DBStorageFile.h"
#include "store/LockFreeIndex.h"
#include "database/ObjectDB_config.h"
#include "database/tests/object_db_test_support.h"

namespace trel {
namespace object_db_test {

using odbtest::client;
using odbtest::item;
using odbtest::log_all;
using odbtest::user_db;

// A null definition is refused before the real one is tried; the third call then meets a directory
// that exists and must leave it alone.
TEST(ObjectDBLife, CreateMakesTheEmptyFilesOfANewDatabaseOnly)
{
    user_db shop;
    EXPECT_FALSE(ObjectDB::create(nullptr));
    ASSERT_TRUE(ObjectDB::create(shop.def.get()));
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(shop.path())) {
        files.push_back(e.path().filename().string());
        // Creation leaves the files at zero bytes; the configuration is written by the first load,
        // as the next test shows.
        EXPECT_EQ(e.file_size(), 0u) << e.path();
    }
    EXPECT_EQ(files.size(), 2u);

    // Something at the path already: nothing is touched.
    const std::string marker = shop.path() + "/keep";
    { std::ofstream(marker) << "x"; }
    EXPECT_FALSE(ObjectDB::create(shop.def.get()));
    EXPECT_TRUE(std::filesystem::exists(marker));
    // Still the one byte written above, so the refused call neither removed nor truncated the
    // file.
    EXPECT_EQ(std::filesystem::file_size(marker), 1u);
}

TEST(ObjectDBLife, FirstLoadCreatesTheConfigurationAndLaterLoadsReadItBack)
{
    user_db shop;
    obj_id stored;
    {
        // Made before the open, because it keeps only messages logged while it is registered.
        log_all log;
        ObjectDB& db = shop.open();
        EXPECT_TRUE(log.has("ObjectDB|ODBConfig not found, creating new"));
        EXPECT_TRUE(log.has("Database: shop"));
        EXPECT_TRUE(db.auto_field_index());
        EXPECT_TRUE(db.auto_type_index());
        ASSERT_NE(db.object_types(), nullptr);
        ASSERT_NE(db.type_indices(), nullptr);
        ASSERT_NE(db.ex_index(), nullptr);
        EXPECT_TRUE(db.object_types()->descriptions().empty());
        EXPECT_TRUE(db.type_indices()->type_indices().empty());
        EXPECT_TRUE(db.ex_index()->name_mapping().empty());
        // A switch and a name, to be found after the reopen.
        db.auto_field_index(false);
        {
            // The switch is committed through the database's own client, with the catalogue mutex
            // held, so that it is stored before the close.
            std::lock_guard l(db.catalogue_mutex());
            db.dom_interface().dom()->commit_all();
        }
        client c(db);
        stored = c.store(7, "seven");
        db.set_objid(object_name("seven"), stored);
    }
    shop.close();

    // A fresh capture: the first one held the "creating new" message, which must be absent this
    // time.
    log_all log;
    ObjectDB& db = shop.open();
    EXPECT_FALSE(log.has("ObjectDB|ODBConfig not found, creating new"));
    EXPECT_FALSE(db.auto_field_index());
    EXPECT_TRUE(db.auto_type_index());
    EXPECT_EQ(db.get_objid(object_name("seven")), stored);
    // This client starts with an empty model, so the object it fetches has to come from the
    // reopened database.
    client c(db);
    item* back = c.fetch(object_name("seven"));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->value, 7);
    EXPECT_EQ(back->text, "seven");
}

// There is no definition here, so the test does by hand what user_db does elsewhere: static
// initialisation, making the files, and the stop at the end. The temporary directory is declared
// first and so outlives the database.
TEST(ObjectDBLife, TheServerDatabaseLoadsFromItsDirectory)
{
    testkit::temp_dir tmp;
    ObjectDB::static_init();
    const directory dir(tmp / "server");
    dir.mkdir(true);
    DBStorageFile::create(dir);
    log_all log;
    ObjectDB db(dir);
    db.is_server_db(true);
    ASSERT_TRUE(db.load(db.dom_interface().session()));
    EXPECT_TRUE(log.has("Database: <>"));
    EXPECT_EQ(db.odbconfig_object_id(), ObjectDB::_default_odbconfig_object_id);
    db.shut_down();
    db.tidy();
}

TEST(ObjectDBLife, InProcessRequestsCommitsAndNames)
{
    user_db shop;
    ObjectDB& db = shop.open();
    obj_id first;
    obj_id second;
    {
        client writer(db);
        first = writer.store(1, "one");
        second = writer.store(2, "two");
        writer.name(object_name("first"), first);
        EXPECT_EQ(db.get_objid(object_name("first")), first);
        // A changed object committed again.
        item* changed = writer.fetch(second);
        changed->value = 22;
        // The plain assignment to value goes unannounced; updated reports the change to the model
        // ahead of the commit.
        writer.odb().updated(odbtest::ref_of(changed));
        writer.odb().commit(odbtest::ref_of(changed));
        // A name re-pointed.
        db.name_mapping({{object_name("first"), second}, {object_name("other"), first}});
    }
    client reader(db);
    // "first" led to the object with value 1 until it was re-pointed to the second, whose value
    // went from 2 to 22. Getting 22 therefore proves both the new mapping and the second commit.
    item* by_name = reader.fetch(object_name("first"));
    ASSERT_NE(by_name, nullptr);
    EXPECT_EQ(by_name->value, 22);
    item* by_id = reader.fetch(first);
    ASSERT_NE(by_id, nullptr);
    EXPECT_EQ(by_id->text, "one");
    // Pointer equality: a client holds one copy of an object, whether it is reached by id or by
    // name.
    EXPECT_EQ(reader.fetch(object_name("other")), by_id);

    // An unknown id and an unknown name raise different exceptions, and the database's own lookup
    // raises the same one for a name as the client does.
    EXPECT_THROW(reader.fetch(obj_id(std::string("12345678"))), exception_unknown_objects);
    EXPECT_THROW(reader.fetch(object_name("nobody")), exception_named_object_does_not_exist);
    EXPECT_THROW(db.get_objid(object_name("nobody")), exception_named_object_does_not_exist);
    // The failures leave the client usable.
    EXPECT_EQ(reader.fetch(second)->value, 22);
}

TEST(ObjectDBLife, ClientsGetIndicesAndGiveThemBackWhenTheyGo)
{
    user_db shop;
    ObjectDB& db = shop.open();
    // The database's own client holds one.
    const std::size_t own = db.clients();
    EXPECT_EQ(own, 1u);
    {
        client a(db);
        client b(db);
        EXPECT_EQ(db.clients(), own + 2);
        // With 0 held by the database's own client, these two get 1 and 2.
        EXPECT_NE(a.session().client().ptr_t()->clientix(), b.session().client().ptr_t()->clientix());
    }
    EXPECT_EQ(db.clients(), own);
    // Index 0 is still held, so of the released 1 and 2 the new client gets 1.
    client c(db);
    // The smallest released index comes back first.
    EXPECT_EQ(static_cast<unsigned long>(c.session().client().ptr_t()->clientix()), 1ul);
}

TEST(ObjectDBLife, ShutDownClosesQueuesAndTidyStoresTheCatalogueMark)
{
    user_db shop;
    ObjectDB& db = shop.open();
    {
        client c(db);
        c.store(1);
        c.store(2);
    }
    Queue* queue = db.open_queue(queue_id("jobs"));
    ASSERT_NE(queue, nullptr);
    EXPECT_EQ(db.open_queue(queue_id("jobs")), queue);
    db.shut_down();
    // After the shutdown even a queue that was open before yields null, just like one that was
    // not.
    EXPECT_EQ(db.open_queue(queue_id("jobs")), nullptr);
    EXPECT_EQ(db.open_queue(queue_id("other")), nullptr);
    // Read before tidy, which stores the mark one above it: a snapshot at 5 gives 6. The reopened
    // database must show the same number.
    const std::uint64_t mark = db.cache().snapshot_txid();
    db.tidy();
    EXPECT_EQ(static_cast<std::uint64_t>(db.type_indices()->txid()), mark + 1);
    // Reset directly, since shut_down and tidy have already run; close would repeat them.
    shop.db.reset();

    ObjectDB& again = shop.open();
    EXPECT_EQ(static_cast<std::uint64_t>(again.type_indices()->txid()), mark + 1);
}

TEST(ObjectDBLife, TheDestructorReportsClientIndicesStillInUse)
{
    user_db shop;
    ObjectDB& db = shop.open();
    // Taken without a client record, so no client's end gives it back.
    db.alloc_clientix();
    db.shut_down();
    db.tidy();
    // Capturing starts just before the reset, so only the destructor's output is examined.
    testing::internal::CaptureStderr();
    shop.db.reset();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Assert Failed: _allocated_clientindices.empty()"), std::string::npos) << err;

    // Every index given back: no report.
    ObjectDB& clean = shop.open();
    clean.shut_down();
    clean.tidy();
    testing::internal::CaptureStderr();
    shop.db.reset();
    // The shorter text is searched for here, so a report of any failed assertion would fail the
    // test.
    EXPECT_EQ(testing::internal::GetCapturedStderr().find("Assert Failed"), std::string::npos);
}

} // namespace object_db_test
} // namespace trel
