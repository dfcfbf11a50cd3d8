// A disk that fills up at any write of a database's work (commits of new
// and of changed objects, an erase, dropping and making a field index,
// rebuilding all indices, storing the index state), from a printed seed:
// the write's step fails in words naming the cause, nothing of a refused
// transaction becomes visible, and once there is room again the database
// serves without a restart: commits, rebuilds, index creation and reading
// every object back (what a backup reads) all work, and every query equals
// what the objects acknowledged so far give; a restart then agrees.
//
// TREL_FULL_DISK_SEED=S repeats a run; TREL_FULL_DISK_CASES=N runs N write
// points (6 by default), spread over the whole work.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <shared_mutex>
#include <string>
#include <vector>

#include "catalogue/db_property.h"
#include "catalogue/option.h"
#include "database/tests/crash_test_support.h"
#include "database/tests/object_db_test_support.h"
#include "database/tests/query_test_support.h"
#include "index/FieldIndex.h"
#include "index/TypeIndex.h"

namespace trel {
namespace full_disk_test {

using odbtest::client;
using odbtest::item;
using odbtest::user_db;
using trel::fault_file_io;
using testkit::fault_scope;

const cls_id item_cls("odbtest::item");

std::uint64_t from_environment(const char* name, std::uint64_t otherwise)
{
    const char* text = std::getenv(name);
    return text && *text ? std::strtoull(text, nullptr, 10) : otherwise;
}

// What the clients were told is stored: each object's value and text.
struct fact {
    int value = 0;
    std::string text;
};
using model = std::map<obj_id, fact>;

std::string text_of(int v) { return "t" + std::to_string(v % 23); }

// The steps of the work; each raises what failed.
class work {
public:
    work(ObjectDB& db, client& c, model& m, std::mt19937_64& random) : _db(db), _c(c), _m(m), _r(random) {}

    void commit_new(int n)
    {
        std::vector<item*> made;
        for (int i = 0; i < n; ++i) {
            const int v = int(_r() % 1000);
            made.push_back(new item(v, text_of(v)));
        }
        _c.remote_commit(made);
        for (item* i : made)
            _m[_c.odb().objectid(odbtest::ref_of(i).get_concrete_ref())] = {i->value, i->text};
    }

    void change(int n)
    {
        std::vector<obj_id> ids = some(n);
        std::vector<item*> changed;
        for (const obj_id& id : ids) {
            item* i = _c.fetch(id);
            i->value = int(_r() % 1000);
            i->text = text_of(i->value);
            _c.odb().updated(odbtest::ref_of(i).get_concrete_ref());
            changed.push_back(i);
        }
        _c.remote_commit(changed);
        for (std::size_t k = 0; k < ids.size(); ++k)
            _m[ids[k]] = {changed[k]->value, changed[k]->text};
    }

    void erase(int n)
    {
        const std::vector<obj_id> ids = some(n);
        _c.erase(_db, ids);
        for (const obj_id& id : ids)
            _m.erase(id);
    }

    void drop_text_index()
    {
        TypeIndex* t = _db.type_index(item_cls);
        t->erase_field_index(_c.session(), field_name("odbtest::item::text"));
    }

    void make_text_index()
    {
        TypeIndex* t = _db.type_index(item_cls);
        if (!t->create_field_index(_c.session(), field_name("text"), option_set()))
            throw std::runtime_error("no field index made");
    }

    void rebuild_all() { _db.rebuild_all_indices(_c.session(), true); }

    void store_state() { _db.store_index_state(); }

    // The whole work, each step on its own: a failed step is recorded with
    // its message and the next one runs.
    std::vector<std::string> all_steps()
    {
        std::vector<std::string> failures;
        const std::vector<std::function<void()>> steps = {
            [&] { commit_new(60); }, [&] { change(20); }, [&] { erase(25); },     [&] { drop_text_index(); },
            [&] { commit_new(40); }, [&] { make_text_index(); }, [&] { rebuild_all(); }, [&] { commit_new(30); },
            [&] { store_state(); },
        };
        for (const auto& step : steps) {
            try {
                step();
            } catch (const std::exception& e) {
                failures.push_back(e.what());
            }
        }
        return failures;
    }

private:
    std::vector<obj_id> some(int n)
    {
        std::vector<obj_id> all;
        for (const auto& [id, f] : _m)
            all.push_back(id);
        std::shuffle(all.begin(), all.end(), _r);
        all.resize(std::min<std::size_t>(all.size(), std::size_t(n)));
        return all;
    }

    ObjectDB& _db;
    client& _c;
    model& _m;
    std::mt19937_64& _r;
};

using qetest::difference;

// Every query of the set and every object read back, through a client of
// its own (whose cache holds nothing a refused commit changed), agree with
// the model; the number of disagreements. While the disk is full a query
// may be refused, saying why.
int disagreements(ObjectDB& db, const model& m, std::mt19937_64& random, bool disk_full = false)
{
    client c(db);
    int wrong = 0;
    const int v = int(random() % 1000);
    const std::string t = text_of(int(random() % 1000));
    struct query {
        std::string text;
        std::function<bool(const fact&)> holds;
    };
    const query queries[] = {
        {"select<odbtest::item>()", [](const fact&) { return true; }},
        {fmt::format("select<odbtest::item>(lt(value, {}))", v), [v](const fact& f) { return f.value < v; }},
        {fmt::format("select<odbtest::item>(gte(value, {}))", v), [v](const fact& f) { return f.value >= v; }},
        {fmt::format("select<odbtest::item>(eq(text, '{}'))", t), [t](const fact& f) { return f.text == t; }},
    };
    for (const query& q : queries) {
        std::set<obj_id> expected;
        for (const auto& [id, f] : m)
            if (q.holds(f))
                expected.insert(id);
        std::string d;
        try {
            d = difference(qetest::selected_ids(c.session(), q.text), expected);
        } catch (const std::exception& e) {
            if (!disk_full || std::string(e.what()).find(std::strerror(ENOSPC)) == std::string::npos)
                d = std::string("refused: ") + e.what();
        }
        EXPECT_EQ(d, "") << q.text;
        wrong += !d.empty();
    }
    // Objects read back as stored, as a backup reads them: every one of a
    // small database, a few hundred of a larger one.
    const std::size_t every = std::max<std::size_t>(1, m.size() / 300);
    std::size_t n = 0;
    for (const auto& [id, f] : m) {
        if (n++ % every != 0)
            continue;
        const item* i = c.fetch(id);
        const bool same = i && i->value == f.value && i->text == f.text;
        EXPECT_TRUE(same) << static_cast<std::string>(id);
        wrong += !same;
    }
    return wrong;
}

// A database of items with field indices on value and text.
void set_up(ObjectDB& db, client& c, model& m, std::mt19937_64& random)
{
    work w(db, c, m, random);
    for (int k = 0; k < 3; ++k)
        w.commit_new(100);
    TypeIndex* t = db.type_index(item_cls);
    ASSERT_NE(t, nullptr);
    for (const char* field : {"value", "text"})
        ASSERT_NE(t->create_field_index(c.session(), field_name(field), option_set()), nullptr);
}

// The writes the whole work makes, counted on a database of its own.
std::uint64_t writes_of_the_work(std::uint64_t seed)
{
    user_db shop;
    fault_scope f{directory(shop.tmp.path())};
    std::mt19937_64 random(seed);
    model m;
    ObjectDB& db = shop.open();
    client c(db);
    set_up(db, c, m, random);
    const std::uint64_t before = f.layer.writes();
    work w(db, c, m, random);
    const std::vector<std::string> failures = w.all_steps();
    EXPECT_TRUE(failures.empty()) << failures.front();
    return f.layer.writes() - before;
}

TEST(FullDisk, AFullDiskAtAnyWriteLeavesTheDatabaseServingOnceThereIsRoom)
{
    const std::uint64_t seed = from_environment(
        "TREL_FULL_DISK_SEED", std::uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) % 1000000 + 1);
    const std::uint64_t cases = from_environment("TREL_FULL_DISK_CASES", 6);
    std::cout << "full disk seed " << seed << ", " << cases << " write points (TREL_FULL_DISK_SEED=" << seed
              << " TREL_FULL_DISK_CASES=" << cases << " repeats it)\n";
    const std::uint64_t span = writes_of_the_work(seed);
    ASSERT_GT(span, 0u);
    std::mt19937_64 points(seed);
    const char* full = std::strerror(ENOSPC);
    std::uint64_t hit = 0;
    for (std::uint64_t k = 0; k < cases; ++k) {
        // Spread over the work: one point in each of `cases` equal parts.
        const std::uint64_t at = 1 + (k * span / cases + points() % std::max<std::uint64_t>(1, span / cases)) % span;
        SCOPED_TRACE(fmt::format("the disk full from write {} of {} of the work (seed {})", at, span, seed));
        user_db shop;
        model m;
        std::mt19937_64 random(seed);
        {
            fault_scope f{directory(shop.tmp.path())};
            ObjectDB& db = shop.open();
            {
                client c(db);
                set_up(db, c, m, random);
                f.layer.arm({fault_file_io::fault::enospc, at, "", true, false});
                work w(db, c, m, random);
                const std::vector<std::string> failures = w.all_steps();
                // The work writes about as much as it did alone (forces
                // shared by chance, growth of the files): a point near its
                // end may come after its last write.
                hit += f.layer.faults() > 0 ? 1 : 0;
                // A refusal says why.
                for (const std::string& why : failures)
                    EXPECT_NE(why.find(full), std::string::npos) << why;
                // Nothing of a refused step is visible; the database answers.
                EXPECT_EQ(disagreements(db, m, random, true), 0) << "with the disk full";

                f.layer.room_again();
                // Serving again, without a restart.
                EXPECT_NO_THROW(w.commit_new(20));
                EXPECT_EQ(disagreements(db, m, random), 0) << "after a commit, once there is room";
                EXPECT_NO_THROW(w.rebuild_all());
                EXPECT_EQ(disagreements(db, m, random), 0) << "after rebuilding all indices";
                EXPECT_NO_THROW(w.drop_text_index());
                EXPECT_NO_THROW(w.make_text_index());
                EXPECT_NO_THROW(w.change(10));
                EXPECT_EQ(disagreements(db, m, random), 0) << "after making an index again";
            }
            shop.close();
        }
        // And a restart agrees.
        ObjectDB& db = shop.open();
        client c(db);
        EXPECT_EQ(disagreements(db, m, random), 0) << "after a restart";
        if (HasFailure())
            return;
    }
    EXPECT_GE(hit + 1, cases) << "the disk was full for fewer steps of the work than planned";
}

// The objects of a commit refused for a full disk are stored nowhere: a
// rebuild of every index (which reads every stored object), the figures of
// the database and the queries once there is room know nothing of them. A
// request's first writes may be the database's own (its catalogue): the
// disk fills at each of the first two writes in turn, so that the commit of the
// objects themselves is refused too.
TEST(FullDisk, ObjectsOfARefusedCommitAreInNoLaterRebuild)
{
    for (const char* file : {"store.tsf", "index.indx"}) {
        SCOPED_TRACE(file);
        user_db shop;
        model m;
        std::mt19937_64 random(7);
        fault_scope f{directory(shop.tmp.path())};
        ObjectDB& db = shop.open();
        {
            client c(db);
            set_up(db, c, m, random);
            work w(db, c, m, random);
            for (std::uint64_t at = 1; at <= 2; ++at) {
                f.layer.arm({fault_file_io::fault::enospc, at, file, true, false});
                EXPECT_THROW(w.commit_new(50), std::exception) << "full from write " << at;
                f.layer.room_again();
            }
            EXPECT_NO_THROW(w.rebuild_all());
            EXPECT_EQ(disagreements(db, m, random), 0);
            std::vector<obj_id> listed;
            db.cache().all_objids(std::back_inserter(listed));
            std::sort(listed.begin(), listed.end());
            listed.erase(std::unique(listed.begin(), listed.end()), listed.end());
            for (const auto& [id, fact] : m)
                EXPECT_TRUE(std::binary_search(listed.begin(), listed.end(), id));
            EXPECT_EQ(db.collect_db_stats()->total_object_count, listed.size());
        }
        shop.close();
    }
}

// A field index whose upkeep failed on a full disk (its small cache
// evicting a block it cannot write) no longer holds what was committed: its
// next query rebuilds it from the store, without a restart.
TEST(FullDisk, AFieldIndexWhoseUpkeepFailedIsRebuiltForItsNextQuery)
{
    user_db shop;
    model m;
    std::mt19937_64 random(11);
    fault_scope f{directory(shop.tmp.path())};
    ObjectDB& db = shop.open();
    {
        client c(db);
        work w(db, c, m, random);
        for (int k = 0; k < 8; ++k)
            w.commit_new(1000);
        option_set small;
        small.add(option("cache_size", 32));
        ASSERT_NE(db.type_index(item_cls)->create_field_index(c.session(), field_name("value"), small), nullptr);
        EXPECT_EQ(disagreements(db, m, random), 0);
        // The disk full for a moment, at an eviction's write during a
        // commit's upkeep: the commit was made durable before, and stays.
        // (A store of the index state may write the file first, its
        // write-back failing alone: the moment comes at a later write then.)
        const std::string file = db.type_index(item_cls)->field_index(field_name("value"))->filename();
        bool failed = false;
        for (std::uint64_t at : {1, 5, 20, 50, 100, 150, 200, 300}) {
            if (failed)
                break;
            f.layer.arm({fault_file_io::fault::enospc, at, file, false, false});
            EXPECT_NO_THROW(w.commit_new(1000));
            std::shared_lock l(db.type_index(item_cls)->lock());
            failed = db.type_index(item_cls)->needs_repair();
        }
        ASSERT_TRUE(failed) << "no eviction of the index failed";
        EXPECT_EQ(disagreements(db, m, random), 0) << "after the index's upkeep failed";
        EXPECT_EQ(db.type_index(item_cls)->status().code(), index_status::good);
    }
    shop.close();
    ObjectDB& again = shop.open();
    EXPECT_EQ(disagreements(again, m, random), 0) << "after a restart";
}

} // namespace full_disk_test
} // namespace trel
