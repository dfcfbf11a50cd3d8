// Several clients of one database committing and naming objects while
// another reads them, also under ThreadSanitizer.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "error/server_exceptions.h"
#include "catalogue/option.h"
#include "database/ObjectDB_config.h"
#include "database/tests/object_db_test_support.h"
#include "database/tests/query_test_support.h"
#include "index/TypeIndex.h"
#include "server/types/index_desc.h"

namespace trel {
namespace {

using odbtest::client;
using odbtest::item;
using odbtest::user_db;

object_name name_of(int writer, int n) { return object_name("w" + std::to_string(writer) + "-" + std::to_string(n)); }

TEST(ObjectDBThreads, WritersCommitAndNameWhileAReaderReads)
{
    constexpr int writers = 3;
    constexpr int per_writer = 15;
    user_db shop;
    ObjectDB& db = shop.open();

    std::atomic<int> writers_done{0};
    std::atomic<int> reads{0};
    std::vector<std::string> failures(writers + 1);
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w) {
        threads.emplace_back([&, w] {
            try {
                client c(db);
                for (int n = 0; n < per_writer; ++n) {
                    const obj_id id = c.store(w * 1000 + n, name_of(w, n).text());
                    c.name(name_of(w, n), id);
                }
            } catch (const std::exception& e) {
                failures[w] = e.what();
            }
            writers_done.fetch_add(1);
        });
    }
    threads.emplace_back([&] {
        try {
            client c(db);
            // Whatever name is there already leads to its own object.
            while (writers_done.load() < writers) {
                for (int w = 0; w < writers; ++w) {
                    for (int n = 0; n < per_writer; ++n) {
                        try {
                            item* found = c.fetch(name_of(w, n));
                            if (!found || found->value != w * 1000 + n)
                                failures[writers] = "wrong object under " + name_of(w, n).text();
                            reads.fetch_add(1);
                        } catch (const exception_named_object_does_not_exist&) {
                        }
                    }
                }
            }
        } catch (const std::exception& e) {
            failures[writers] = e.what();
        }
    });
    for (std::thread& t : threads)
        t.join();
    for (const std::string& f : failures)
        EXPECT_EQ(f, "");

    // Nothing lost, also after a reopen.
    shop.close();
    ObjectDB& again = shop.open();
    client c(again);
    for (int w = 0; w < writers; ++w)
        for (int n = 0; n < per_writer; ++n) {
            item* found = c.fetch(name_of(w, n));
            ASSERT_NE(found, nullptr) << name_of(w, n).text();
            EXPECT_EQ(found->value, w * 1000 + n);
            EXPECT_EQ(found->text, name_of(w, n).text());
        }
    EXPECT_EQ(again.ex_index()->name_mapping().size(), std::size_t(writers * per_writer));
}

// A start after a crash that left the field index of the items stale: the
// database opens at once, its catch-up rebuilds that index aside while the
// other class answers, writers commit and a listing says so; then the same
// start cut off by a stop, and the next start goes on with it.
TEST(ObjectDBThreads, AStartRebuildsAStaleIndexAsideWhileOthersAnswerAndWritersCommit)
{
    user_db shop;
    std::map<obj_id, int> values;
    const auto keep = [&](client& c, const std::vector<item*>& made) {
        c.remote_commit(made);
        for (item* i : made)
            values[c.odb().objectid(obj_ref(item::kmv_class, i).get_concrete_ref())] = i->value;
    };
    const auto items = [](int first, int count) {
        std::vector<item*> made;
        for (int i = first; i < first + count; ++i)
            made.push_back(new item(i));
        return made;
    };
    std::size_t specials = 0;
    {
        ObjectDB& db = shop.open();
        client c(db);
        keep(c, items(0, 3000));
        c.remote_commit({new odbtest::special_item(1), new odbtest::special_item(2)});
        specials = 2;
        ASSERT_NE(db.type_index(cls_id("odbtest::item"))->create_field_index(c.session(), field_name("value"),
                                                                            option_set()),
                  nullptr);
    }
    shop.close();
    // What a crash leaves: later commits and erases not stored in the
    // index state, and the field index file written back past its state.
    const auto crash_after_changes = [&](int first) {
        {
            ObjectDB& db = shop.open();
            client c(db);
            keep(c, items(first, 300));
            std::vector<obj_id> gone;
            for (auto it = values.begin(); gone.size() < 100; ++it)
                gone.push_back(it->first);
            c.erase(db, gone);
            for (const obj_id& id : gone)
                values.erase(id);
        }
        shop.db->shut_down();
        shop.db.reset();
    };
    const auto below = [&](int bound) {
        std::set<obj_id> out;
        for (const auto& [id, v] : values)
            if (v < bound)
                out.insert(id);
        return out;
    };
    const auto open_aside = [&]() -> ObjectDB& {
        shop.db = std::make_unique<ObjectDB>(shop.def.get());
        shop.db->load(shop.db->dom_interface().session(), ObjectDB::catch_up::aside);
        return *shop.db;
    };

    crash_after_changes(10000);
    {
        ObjectDB& db = open_aside();
        std::vector<std::string> failures(3);
        std::thread other([&] {
            try {
                client c(db);
                if (qetest::selected_ids(c.session(), "select<odbtest::special_item>()").size() != specials)
                    failures[0] = "the other class answered wrong";
            } catch (const std::exception& e) {
                failures[0] = e.what();
            }
        });
        std::map<obj_id, int> written;
        std::thread writer([&] {
            try {
                client c(db);
                const std::vector<item*> made = items(20000, 50);
                c.remote_commit(made);
                for (item* i : made)
                    written[c.odb().objectid(obj_ref(item::kmv_class, i).get_concrete_ref())] = i->value;
            } catch (const std::exception& e) {
                failures[1] = e.what();
            }
        });
        std::thread listing([&] {
            try {
                const TypeIndex* held = db.type_index(cls_id("odbtest::item"));
                const std::unique_ptr<indices> list = db.index_data("odbtest::item");
                // Held still after the listing: held while it was made
                // (an index once released is never held again).
                const bool still = !held->wait_caught_up(std::chrono::milliseconds(0));
                for (const type_index* t : *list)
                    if (still && t->type() == cls_id("odbtest::item") &&
                        t->status().code() != index_status::rebuilding && t->status().code() != index_status::updating)
                        failures[2] = "listed as " + t->status().message() + " while being rebuilt";
            } catch (const std::exception& e) {
                failures[2] = e.what();
            }
        });
        client c(db);
        const std::set<obj_id> got = qetest::selected_ids(c.session(), "select<odbtest::item>(lt(value, 10100))");
        other.join();
        writer.join();
        listing.join();
        for (const std::string& f : failures)
            EXPECT_EQ(f, "");
        EXPECT_EQ(got, below(10100));
        values.insert(written.begin(), written.end());
        db.wait_catch_up();
        EXPECT_TRUE(db.caught_up());
        EXPECT_EQ(qetest::selected_ids(c.session(), "select<odbtest::item>(gte(value, 20000))").size(), 50u);
    }
    shop.close();

    // Cut off by a stop at once: what it did stays, and the next start
    // goes on with it.
    crash_after_changes(30000);
    {
        ObjectDB& db = open_aside();
        db.shut_down();
        db.tidy();
    }
    shop.db.reset();
    {
        ObjectDB& db = shop.open();
        client c(db);
        EXPECT_EQ(qetest::selected_ids(c.session(), "select<odbtest::item>(lt(value, 30100))"), below(30100));
        EXPECT_EQ(qetest::selected_ids(c.session(), "select<odbtest::special_item>()").size(), specials);
    }
}

// The header word of a type index file: the transaction it names.
// The transaction a type-index file names: its second word, after the mark.
std::uint64_t tix_transaction(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::uint64_t words[2] = {0, 0};
    in.read(reinterpret_cast<char*>(words), sizeof(words));
    return in ? words[1] : ~std::uint64_t(0);
}

// A commit that brings a new class while a start's catch-up runs stores
// the index state as lagging still, so a crash then loses none of the
// catch-up; and whenever the state is stored, while one-object commits go
// on, no type index file names a transaction above the highest the stored
// catalogue says the indices hold.
TEST(ObjectDBThreads, StoredIndexStateNeverClaimsMoreThanTheFilesHold)
{
    user_db shop;
    std::set<obj_id> kept;
    {
        ObjectDB& db = shop.open();
        client c(db);
        std::vector<item*> made;
        for (int i = 0; i < 20000; ++i)
            made.push_back(new item(i));
        c.remote_commit(made);
        for (item* i : made)
            kept.insert(c.odb().objectid(obj_ref(item::kmv_class, i).get_concrete_ref()));
        ASSERT_NE(db.type_index(cls_id("odbtest::item"))->create_field_index(c.session(), field_name("value"),
                                                                            option_set()),
                  nullptr);
    }
    shop.close();
    // A crash after an erase the stored index state does not hold.
    {
        ObjectDB& db = shop.open();
        client c(db);
        std::vector<obj_id> gone(kept.begin(), std::next(kept.begin(), 15000));
        c.erase(db, gone);
        for (const obj_id& id : gone)
            kept.erase(id);
    }
    shop.db->shut_down();
    shop.db.reset();

    shop.db = std::make_unique<ObjectDB>(shop.def.get());
    ObjectDB& db = *shop.db;
    db.load(db.dom_interface().session(), ObjectDB::catch_up::aside);
    const TransactionId lagging = db.type_indices()->txid();
    const bool catching_up = !db.caught_up();
    obj_id special;
    {
        client c(db);
        auto* made = new odbtest::special_item(7);
        c.remote_commit({made});
        special = c.odb().objectid(obj_ref(item::kmv_class, made).get_concrete_ref());
    }
    // Stored as caught up only once the catch-up is done.
    EXPECT_TRUE(catching_up);
    EXPECT_TRUE(db.type_indices()->txid() == lagging || db.caught_up());
    // A crash now: every object is found through its indices.
    db.shut_down();
    shop.db.reset();
    ObjectDB& again = shop.open();
    {
        client c(again);
        // (The new class is not defined as a subclass here: its object is
        // no item.)
        EXPECT_EQ(qetest::selected_ids(c.session(), "select<odbtest::item>(lt(value, 20000))"), kept);
        EXPECT_EQ(qetest::selected_ids(c.session(), "select<odbtest::special_item>()"), std::set<obj_id>{special});
    }

    std::atomic<bool> stop{false};
    std::string failure;
    std::thread writer([&] {
        try {
            client c(again);
            for (int i = 0; !stop.load(); ++i)
                c.store(100000 + i);
        } catch (const std::exception& e) {
            failure = e.what();
        }
    });
    for (int i = 0; i < 20; ++i) {
        again.store_index_state();
        const std::uint64_t held = std::uint64_t(again.type_indices()->txid()) - 1;
        for (const cls_id& cls : {cls_id("odbtest::item"), cls_id("odbtest::special_item")}) {
            const TypeIndex* t = again.type_index(cls);
            const std::uint64_t named = tix_transaction(shop.path() + "/" + t->filename());
            EXPECT_EQ(named, t->index_file_tx()) << cls.text();
            EXPECT_LE(named, held) << cls.text();
        }
    }
    stop.store(true);
    writer.join();
    EXPECT_EQ(failure, "");
    shop.close();
}

} // namespace
} // namespace trel
