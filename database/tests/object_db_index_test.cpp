// A database keeping its type and field indices in step with its data:
// upkeep on commit and delete, serializer intake, class definitions,
// rebuilds and the index listing.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "catalogue/option.h"
#include "error/server_exceptions.h"
#include "platform/file_io.h"
#include "rfx/types/class_desc_versions.h"
#include "rfx/types/type_desc_class.h"
#include "index/FieldIndex.h"
#include "index/IndexLocks.h"
#include "database/ObjectDB_config.h"
#include "index/TypeIndex.h"
#include "database/tests/object_db_test_support.h"
#include "database/tests/query_test_support.h"
#include "server/types/index_desc.h"
#include "srl/bin/nodes/srl_bin_node_class.h"
#include "srl/bin/srl_bin_reg.h"
#include "srl/srl_exceptions.h"

namespace trel {
namespace object_db_index_test {

using odbtest::client;
using odbtest::item;
using odbtest::log_all;
using odbtest::special_item;
using odbtest::user_db;

const cls_id item_cls("odbtest::item");
const cls_id special_cls("odbtest::special_item");

std::set<obj_id> ids_in(ObjectDB& db, const cls_id& cls)
{
    std::set<obj_id> ids;
    if (TypeIndex* t = db.type_index(cls)) {
        std::shared_lock l(t->lock());
        ids.insert(t->ids().begin(), t->ids().end());
    }
    return ids;
}

obj_id id_of(client& c, item* i) { return c.odb().objectid(obj_ref(item::kmv_class, i).get_concrete_ref()); }

// Commits count new items in one remote commit; their ids.
std::vector<obj_id> commit_items(client& c, int count, int first_value = 0, const PeerDetails& peer = {})
{
    std::vector<item*> objects;
    for (int i = 0; i < count; ++i)
        objects.push_back(new item(first_value + i));
    c.remote_commit(objects, peer);
    std::vector<obj_id> ids;
    for (item* i : objects)
        ids.push_back(id_of(c, i));
    return ids;
}

// What a client that already sent a class's serializer tells the server.
PeerDetails peer_knowing(std::initializer_list<const cls_base*> classes)
{
    PeerDetails peer;
    for (const cls_base* c : classes)
        peer.insert(srl_bin_reg::instance().get_srl(*c)->id());
    return peer;
}

// Waits for a child that ends itself with SIGKILL, as a crash would.
void await_own_kill(pid_t child)
{
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
}

TEST(ObjectDBIndices, ACommitOfANewClassCreatesItsTypeIndexAndIndexesTheObjects)
{
    user_db shop;
    ObjectDB& db = shop.open();
    client c(db);
    ASSERT_EQ(db.type_index(item_cls), nullptr);
    const std::vector<obj_id> first = commit_items(c, 3);
    TypeIndex* t = db.type_index(item_cls);
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(std::filesystem::exists(shop.path() + "/" + t->filename()));
    EXPECT_EQ(ids_in(db, item_cls), std::set<obj_id>(first.begin(), first.end()));

    // The serializer is known now: a later commit without it is indexed too.
    const std::vector<obj_id> later = commit_items(c, 2, 10, peer_knowing({&item::kmv_class}));
    EXPECT_EQ(db.type_index(item_cls), t);
    EXPECT_EQ(ids_in(db, item_cls).size(), 5u);
    EXPECT_TRUE(ids_in(db, item_cls).contains(later[1]));

    // Deleted objects leave it.
    c.erase(db, {first[0], later[0]});
    EXPECT_EQ(ids_in(db, item_cls).size(), 3u);
    EXPECT_FALSE(ids_in(db, item_cls).contains(first[0]));
}

TEST(ObjectDBIndices, AnUnknownSerializerIsLoggedAndTheRestOfTheTransactionIndexed)
{
    user_db shop;
    ObjectDB& db = shop.open();
    client c(db);
    log_all log;
    // The client believes the server has item's serializer; it has not.
    auto* plain = new item(1);
    auto* special = new special_item(2);
    c.remote_commit({plain, special}, peer_knowing({&item::kmv_class}));
    const std::string expected = "Adding to type index, serializer not found: " +
                                 static_cast<std::string>(srl_bin_reg::instance().get_srl(item::kmv_class)->id()) +
                                 ", object: " + static_cast<std::string>(id_of(c, plain));
    EXPECT_TRUE(log.has(expected)) << expected;
    EXPECT_EQ(db.type_index(item_cls), nullptr);
    EXPECT_EQ(ids_in(db, special_cls), std::set<obj_id>{id_of(c, special)});
}

TEST(ObjectDBIndices, DeletingAnUnindexedObjectCreatesNoTypeIndex)
{
    user_db shop;
    ObjectDB& db = shop.open();
    client c(db);
    // An in-process commit brings no serializer: the class stays unindexed.
    const obj_id id = c.store(5);
    const std::size_t before = db.type_indices()->type_indices().size();
    c.erase(db, {id});
    EXPECT_EQ(db.type_indices()->type_indices().size(), before);
    EXPECT_EQ(db.type_index(item_cls), nullptr);
}

TEST(ObjectDBIndices, TheServerDatabaseIndexesNoCommitButStillRemovesDeletedObjects)
{
    user_db shop;
    ObjectDB& db = shop.open();
    client c(db);
    const std::vector<obj_id> indexed = commit_items(c, 2);
    db.is_server_db(true);
    const std::vector<obj_id> later = commit_items(c, 2, 10, peer_knowing({&item::kmv_class}));
    EXPECT_EQ(ids_in(db, item_cls), std::set<obj_id>(indexed.begin(), indexed.end()));
    c.erase(db, {indexed[0]});
    EXPECT_EQ(ids_in(db, item_cls), std::set<obj_id>{indexed[1]});
}

TEST(ObjectDBIndices, BatchRebuildWalksSlicesOfAThousand)
{
    user_db shop;
    ObjectDB& db = shop.open();
    client c(db);
    const std::vector<obj_id> ids = commit_items(c, 2500);
    struct slice_case {
        std::size_t count;
        std::vector<std::string> lines;
    };
    const slice_case cases[] = {
        {2500,
         {"Rebuilding for 2500 objects", "Rebuilding for object 0 to 1000", "Rebuilding for object 1000 to 2000",
          "Rebuilding for object 2000 to 2500", "Rebuilding indices done."}},
        {1000, {"Rebuilding for 1000 objects", "Rebuilding for object 0 to 1000", "Rebuilding indices done."}},
        {0, {"Rebuilding for 0 objects", "Rebuilding indices done."}},
    };
    for (const slice_case& sc : cases) {
        SCOPED_TRACE(sc.count);
        log_all log;
        db.rebuild_indices(c.session(), std::vector<obj_id>(ids.begin(), ids.begin() + std::ptrdiff_t(sc.count)));
        EXPECT_EQ(log.with_prefix("Rebuilding"), sc.lines);
    }
    EXPECT_EQ(ids_in(db, item_cls).size(), 2500u);
}

TEST(ObjectDBIndices, RebuildAllMakesEachIndexAnewSoNothingIsIndexedTwice)
{
    user_db shop;
    ObjectDB& db = shop.open();
    client c(db);
    const std::vector<obj_id> ids = commit_items(c, 40);
    c.erase(db, {ids[0]});
    log_all log;
    db.rebuild_all_indices(c.session());
    db.rebuild_all_indices(c.session());
    EXPECT_EQ(log.with_prefix("Type index odbtest::item rebuilt: 39").size(), 2u);
    EXPECT_EQ(ids_in(db, item_cls).size(), 39u);
    EXPECT_FALSE(ids_in(db, item_cls).contains(ids[0]));
}

TEST(ObjectDBIndices, ReopenAfterACleanStopTrustsEveryIndexAndRebuildsNothing)
{
    user_db shop;
    {
        ObjectDB& db = shop.open();
        client c(db);
        commit_items(c, 30);
        commit_items(c, 5, 100, peer_knowing({&item::kmv_class}));
    }
    shop.close();
    log_all log;
    ObjectDB& db = shop.open();
    EXPECT_FALSE(log.has_prefix("Rebuilding"));
    EXPECT_FALSE(log.has_prefix("Found broken indices"));
    EXPECT_TRUE(db.type_index(item_cls)->good());
    EXPECT_EQ(ids_in(db, item_cls).size(), 35u);
    EXPECT_TRUE(log.has("Type index odbtest::item: 35 objects\n"));
}

// Only the index that is not trusted is rebuilt: the others keep what their
// files held, and a start after the stop trusts all of them.
TEST(ObjectDBIndices, RepairOfOneBrokenIndexRebuildsItAlone)
{
    user_db shop;
    std::string broken_file;
    {
        ObjectDB& db = shop.open();
        client c(db);
        commit_items(c, 4);
        c.remote_commit({new special_item(1), new special_item(2)});
        broken_file = shop.path() + "/" + db.type_index(special_cls)->filename();
    }
    shop.close();
    std::filesystem::remove(broken_file);
    log_all log;
    ObjectDB& db = shop.open();
    EXPECT_TRUE(log.has("Found broken indices: "));
    EXPECT_TRUE(log.has("  odbtest::special_item"));
    EXPECT_FALSE(log.has("  odbtest::item"));
    EXPECT_FALSE(log.has_prefix("Type index odbtest::item rebuilt: "));
    EXPECT_TRUE(log.has("Type index odbtest::special_item rebuilt: 2"));
    EXPECT_TRUE(log.has("Type index file " + broken_file +
                        " of odbtest::special_item is not used: it does not exist; it is rebuilt from the store"));
    EXPECT_EQ(ids_in(db, item_cls).size(), 4u);
    EXPECT_EQ(ids_in(db, special_cls).size(), 2u);
    // Stored again by the clean stop, trusted at the next start.
    shop.close();
    log_all again;
    ObjectDB& third = shop.open();
    EXPECT_FALSE(again.has_prefix("Found broken indices"));
    EXPECT_EQ(ids_in(third, special_cls).size(), 2u);
}

// A field index's sets are stored through the database's own client; the
// sets a build, a rebuild or an erase replaces must leave that client before
// they are destroyed, or the client frees them again when it closes.
TEST(ObjectDBIndices, FieldIndexCreatedRebuiltAndErasedSurvivesRebuildAllAndRestart)
{
    user_db shop;
    {
        ObjectDB& db = shop.open();
        client c(db);
        commit_items(c, 25);
        TypeIndex* t = db.type_index(item_cls);
        ASSERT_NE(t, nullptr);
        FieldIndex* f = t->create_field_index(c.session(), field_name("value"), option_set());
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->size(), 25u);
        db.rebuild_all_indices(c.session());
        db.rebuild_all_indices(c.session());
        f = t->field_index(field_name("value"));
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->size(), 25u);
        const field_name path = t->field_indices().begin()->first;
        ASSERT_NE(t->rebuild_field_index(c.session(), path), nullptr);
        EXPECT_EQ(t->field_index(field_name("value"))->size(), 25u);
    }
    shop.close();
    {
        ObjectDB& db = shop.open();
        TypeIndex* t = db.type_index(item_cls);
        ASSERT_NE(t, nullptr);
        FieldIndex* f = t->field_index(field_name("value"));
        ASSERT_NE(f, nullptr);
        EXPECT_TRUE(f->usable());
        EXPECT_EQ(f->size(), 25u);
        client c(db);
        const field_name path = t->field_indices().begin()->first;
        t->erase_field_index(c.session(), path);
        EXPECT_EQ(t->field_index(field_name("value")), nullptr);
    }
    shop.close();
    ObjectDB& db = shop.open();
    EXPECT_EQ(db.type_index(item_cls)->field_index(field_name("value")), nullptr);
}

// A type description set of the class, as a client sends it.
const type_desc_set& descriptions_of(const cls_base& c)
{
    srl_bin_reg& reg = srl_bin_reg::instance();
    reg.get_srl(c);
    return reg.get_type_desc_set();
}

srl_id srl_of(const cls_base& c) { return srl_bin_reg::instance().get_srl(c)->id(); }

TEST(ObjectDBIndices, DefiningClassesLinksSubclassAndBaseInEitherOrder)
{
    for (bool base_first : {true, false}) {
        SCOPED_TRACE(base_first ? "base first" : "subclass first");
        user_db shop;
        ObjectDB& db = shop.open();
        const type_desc_set& set = descriptions_of(special_item::kmv_class);
        if (base_first) {
            db.define_class(srl_of(item::kmv_class), item_cls, set);
            db.define_class(srl_of(special_item::kmv_class), special_cls, set);
        } else {
            db.define_class(srl_of(special_item::kmv_class), special_cls, set);
            db.define_class(srl_of(item::kmv_class), item_cls, set);
        }
        TypeIndex* base = db.type_index(item_cls);
        TypeIndex* sub = db.type_index(special_cls);
        ASSERT_NE(base, nullptr);
        ASSERT_NE(sub, nullptr);
        EXPECT_EQ(sub->parents(), std::set<TypeIndex*>{base});
        EXPECT_TRUE(base->parents().empty());

        // Objects of the subclass are found through the base's index.
        {
            client c(db);
            auto* s = new special_item(3);
            c.remote_commit({s});
            EXPECT_TRUE(ids_in(db, item_cls).contains(id_of(c, s)));
            EXPECT_TRUE(ids_in(db, special_cls).contains(id_of(c, s)));
        }

        // Stored: the links are there after a reopen.
        shop.close();
        ObjectDB& again = shop.open();
        EXPECT_EQ(again.type_index(special_cls)->parents(), std::set<TypeIndex*>{again.type_index(item_cls)});
        EXPECT_NE(again.object_types()->find(special_cls), nullptr);
    }
}

// Objects of a class stored before it was defined (a program that never
// defines it) join its base's selections, field indices included, once the
// class is defined: the definition answers after that. The indices it
// rebuilt are stored as trusted.
TEST(ObjectDBIndices, ADefinitionMovesObjectsStoredBeforeItIntoTheBasesSelections)
{
    user_db shop;
    std::set<obj_id> items, all;
    {
        ObjectDB& db = shop.open();
        client c(db);
        const std::vector<obj_id> ids = commit_items(c, 30);
        items.insert(ids.begin(), ids.end());
        std::vector<item*> specials;
        for (int i = 0; i < 10; ++i)
            specials.push_back(new special_item(100 + i));
        c.remote_commit(specials);
        all = items;
        for (item* s : specials)
            all.insert(id_of(c, s));
        // Known from its objects only, the subclass is linked to no base.
        EXPECT_EQ(ids_in(db, item_cls), items);
        EXPECT_EQ(qetest::selected_ids(c.session(), "select<odbtest::item>(gte(value, 25))").size(), 5u);

        db.define_class(srl_of(special_item::kmv_class), special_cls, descriptions_of(special_item::kmv_class));
        EXPECT_EQ(db.type_index(special_cls)->parents(), std::set<TypeIndex*>{db.type_index(item_cls)});
        EXPECT_EQ(ids_in(db, item_cls), all);
        EXPECT_EQ(qetest::selected_ids(c.session(), "select<odbtest::item>(gte(value, 25))").size(), 15u);
        EXPECT_EQ(db.type_index(item_cls)->status().code(), index_status::good);
    }
    shop.close();
    log_all log;
    ObjectDB& db = shop.open();
    EXPECT_FALSE(log.has_prefix("Found broken indices"));
    EXPECT_EQ(ids_in(db, item_cls), all);
    client c(db);
    EXPECT_EQ(qetest::selected_ids(c.session(), "select<odbtest::item>(gte(value, 25))").size(), 15u);
}

// A base whose index lacks objects of a subclass linked to it (as an older
// server left it when the link came after the objects) is rebuilt when the
// database opens.
TEST(ObjectDBIndices, ABaseLackingItsSubclassesObjectsIsRebuiltAtOpen)
{
    user_db shop;
    std::set<obj_id> all;
    {
        ObjectDB& db = shop.open();
        client c(db);
        const std::vector<obj_id> ids = commit_items(c, 5);
        all.insert(ids.begin(), ids.end());
        auto* s = new special_item(9);
        c.remote_commit({s});
        all.insert(id_of(c, s));
        // Linked with nothing moved, and stored so by the stop.
        TypeIndex* sub = db.type_index(special_cls);
        TypeIndex* base = db.type_index(item_cls);
        {
            std::unique_lock graph(db.indices_lock());
            sub->parent(base);
        }
        db.dom_interface().dom()->updated(obj_ref(&TypeIndex::kmv_class, sub));
        EXPECT_EQ(ids_in(db, item_cls).size(), 5u);
    }
    shop.close();
    {
        log_all log;
        ObjectDB& db = shop.open();
        EXPECT_TRUE(log.has("Type index odbtest::item lacks objects of its subclass odbtest::special_item; it is "
                            "rebuilt from the store"));
        EXPECT_EQ(ids_in(db, item_cls), all);
    }
    shop.close();
    log_all log;
    ObjectDB& db = shop.open();
    EXPECT_FALSE(log.has_prefix("Type index odbtest::item lacks"));
    EXPECT_FALSE(log.has_prefix("Found broken indices"));
    EXPECT_EQ(ids_in(db, item_cls), all);
}

// A class defined again with a base it did not have moves its objects into
// that base's selection; defined again without it, out of it.
TEST(ObjectDBIndices, ABaseAddedOrDroppedByADefinitionGainsOrLosesTheObjects)
{
    user_db shop;
    const cls_id origin("odbtest::origin");
    ObjectDB& db = shop.open();
    client c(db);
    const std::vector<obj_id> ids = commit_items(c, 12);
    const std::set<obj_id> stored(ids.begin(), ids.end());

    type_desc_set with_base(descriptions_of(item::kmv_class));
    with_base.find_class_nc(item_cls)->add_base(std::make_unique<type_desc_class::base_class>(origin, cls_version()));
    db.define_class(srl_of(item::kmv_class), item_cls, with_base);
    ASSERT_NE(db.type_index(origin), nullptr);
    EXPECT_EQ(db.type_index(item_cls)->parents(), std::set<TypeIndex*>{db.type_index(origin)});
    EXPECT_EQ(ids_in(db, origin), stored);

    db.define_class(srl_of(item::kmv_class), item_cls, descriptions_of(item::kmv_class));
    EXPECT_TRUE(db.type_index(item_cls)->parents().empty());
    EXPECT_TRUE(ids_in(db, origin).empty());
    EXPECT_EQ(ids_in(db, item_cls), stored);
}

TEST(ObjectDBIndices, ARejectedClassDefinitionChangesNothing)
{
    user_db shop;
    ObjectDB& db = shop.open();
    const type_desc_set empty;
    EXPECT_THROW(db.define_class(srl_of(item::kmv_class), item_cls, empty), std::runtime_error);
    EXPECT_EQ(db.object_types()->find(item_cls), nullptr);
    EXPECT_EQ(db.type_index(item_cls), nullptr);
    // Later definitions are not poisoned, and the stored catalogue holds
    // only what succeeded.
    EXPECT_NE(db.define_class(srl_of(special_item::kmv_class), special_cls,
                              descriptions_of(special_item::kmv_class)),
              nullptr);
    shop.close();
    ObjectDB& again = shop.open();
    EXPECT_EQ(again.object_types()->descriptions().size(), 1u);
    EXPECT_NE(again.object_types()->find(special_cls), nullptr);
}

void replace_all(std::string& bytes, const srl_id& from, const srl_id& to)
{
    const std::string f(reinterpret_cast<const char*>(from.bytes()), srl_id::size);
    const std::string t(reinterpret_cast<const char*>(to.bytes()), srl_id::size);
    for (std::size_t at = bytes.find(f); at != std::string::npos; at = bytes.find(f, at + t.size()))
        bytes.replace(at, f.size(), t);
}

TEST(ObjectDBIndices, AForgedSerializerIsRefusedAndNeverRegisteredOrStored)
{
    user_db shop;
    const srl_id taken = srl_of(special_item::kmv_class);
    {
        ObjectDB& db = shop.open();
        client c(db);
        c.remote_commit({new special_item(1)});
        // item's tree under the id of special_item's serializer.
        EXPECT_THROW(c.remote_commit({new item(1)}, peer_knowing({&special_item::kmv_class}),
                                     [&](std::string& bytes) { replace_all(bytes, srl_of(item::kmv_class), taken); }),
                     exception_read_failed);
        EXPECT_EQ(db.object_types()->srl_reg().get_srl_no_reconnect(taken)->class_id(), special_cls);
        EXPECT_EQ(db.type_index(item_cls), nullptr);
        EXPECT_EQ(ids_in(db, special_cls).size(), 1u);
        // The connection's next commit is served.
        commit_items(c, 1);
        EXPECT_EQ(ids_in(db, item_cls).size(), 1u);
    }
    shop.close();
    ObjectDB& again = shop.open();
    EXPECT_EQ(again.object_types()->srl_reg().get_srl_no_reconnect(taken)->class_id(), special_cls);
    EXPECT_EQ(ids_in(again, special_cls).size(), 1u);
}

TEST(ObjectDBIndices, IndexListingByPattern)
{
    user_db shop;
    ObjectDB& db = shop.open();
    client c(db);
    commit_items(c, 3);
    c.remote_commit({new special_item(1)});
    struct listing_case {
        const char* filter;
        // Per listed class, its listed field names.
        std::map<std::string, std::vector<std::string>> listed;
    };
    const listing_case cases[] = {
        {"", {}},
        {".*", {{"odbtest::item", {}}, {"odbtest::special_item", {}}}},
        {"odbtest::item", {{"odbtest::item", {}}}},
        {"odbtest::item::value", {}},
        {"odbtest::it", {}},
        {"odbtest::.*_item", {{"odbtest::special_item", {}}}},
    };
    for (const listing_case& lc : cases) {
        SCOPED_TRACE(lc.filter);
        std::unique_ptr<indices> list = db.index_data(lc.filter);
        std::map<std::string, std::vector<std::string>> got;
        for (const trel::type_index* t : *list) {
            auto& fields = got[t->type().text()];
            for (auto f = t->mbr_begin(); f != t->mbr_end(); ++f)
                fields.push_back((*f)->name().text());
        }
        EXPECT_EQ(got, lc.listed);
    }

    // Figures, and a missing file reported in place of its size.
    std::unique_ptr<indices> all = db.index_data("odbtest::item");
    const trel::type_index& t = **all->begin();
    EXPECT_EQ(t.object_count(), 3u);
    EXPECT_EQ(t.filesystem_error_code(), 0u);
    std::filesystem::remove(t.file_path());
    std::unique_ptr<indices> missing = db.index_data("odbtest::item");
    EXPECT_EQ((*missing->begin())->file_size(), ~std::uint64_t(0));
    EXPECT_NE((*missing->begin())->filesystem_error_code(), 0u);
    EXPECT_FALSE((*missing->begin())->filesystem_error_message().empty());

    EXPECT_THROW(db.index_data("(unclosed"), exception_invalid_regex);
    EXPECT_THROW(db.index_data(std::string(600, 'a')), exception_invalid_regex);

    std::vector<std::string> applied;
    db.apply_to_db_index(".*item.*", [&](DBItemBase* i) {
        if (auto* ti = dynamic_cast<TypeIndex*>(i))
            applied.push_back(ti->clsid().text());
        else
            applied.push_back(static_cast<FieldIndex*>(i)->fieldname().text());
    });
    EXPECT_EQ(applied, (std::vector<std::string>{"odbtest::item", "odbtest::special_item"}));
}

// A process that commits and is then killed: nothing of it stops cleanly.
// Items valued 0..first-1 go in before the field index on "value" exists,
// items valued 1000.. after it, and one of each group is deleted, so the
// restart must redo both insertions and removals on both indices.
void commit_and_die(user_db& shop, int first, int after)
{
    ObjectDB& db = shop.open();
    client c(db);
    std::vector<item*> early;
    for (int i = 0; i < first; ++i)
        early.push_back(new item(i));
    c.remote_commit(early);
    TypeIndex* t = db.type_index(item_cls);
    if (!t || !t->create_field_index(c.session(), field_name("value"), option_set()))
        ::_exit(2);
    std::vector<item*> late;
    for (int i = 0; i < after; ++i)
        late.push_back(new item(1000 + i));
    c.remote_commit(late, peer_knowing({&item::kmv_class}));
    c.remote_commit({new special_item(5000)});
    c.erase(db, {id_of(c, early[2]), id_of(c, late[2])});
    std::raise(SIGKILL);
}

// The ids a query selects, run on a session of the database as a select
// request runs it.
std::set<obj_id> selected(client& c, const std::string& text) { return qetest::selected_ids(c.session(), text); }

TEST(ObjectDBIndices, ARestartAfterKillFindsEveryCommittedObjectThroughItsIndices)
{
    user_db shop;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        commit_and_die(shop, 20, 15);
        ::_exit(1);
    }
    ASSERT_NO_FATAL_FAILURE(await_own_kill(child));

    log_all log;
    ObjectDB& db = shop.open();
    EXPECT_TRUE(log.has_prefix("Rebuilding indices from transaction "));
    EXPECT_EQ(ids_in(db, item_cls).size(), 33u);
    EXPECT_EQ(ids_in(db, special_cls).size(), 1u);

    // The field index came back from its own files, caught up: a query uses
    // it rather than building one, and sees every change the child made.
    TypeIndex* t = db.type_index(item_cls);
    ASSERT_NE(t, nullptr);
    FieldIndex* f = t->field_index(field_name("value"));
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->usable());
    EXPECT_EQ(f->size(), 33u);
    client c(db);
    const struct {
        std::string query;
        std::size_t count;
    } cases[] = {
        {"select<odbtest::item>(lt(value, 20))", 19},   // indexed by the build, less the deleted
        {"select<odbtest::item>(eq(value, 2))", 0},     // deleted after the build
        {"select<odbtest::item>(eq(value, 19))", 1},
        {"select<odbtest::item>(eq(value, 1014))", 1},  // indexed by upkeep
        {"select<odbtest::item>(eq(value, 1002))", 0},  // removed by upkeep
        {"select<odbtest::item>(lt(value, 1100))", 33},
    };
    std::set<obj_id> all;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.query);
        const std::set<obj_id> got = selected(c, k.query);
        EXPECT_EQ(got.size(), k.count);
        all.insert(got.begin(), got.end());
    }
    EXPECT_EQ(t->field_indices().size(), 1u);
    const std::set<obj_id> everything = ids_in(db, item_cls);
    EXPECT_TRUE(std::includes(everything.begin(), everything.end(), all.begin(), all.end()));
}

// Index files nothing refers to (a build cut off by a kill, the run file of
// a bulk load, a temporary type index file) go when the database opens; the
// files of its indices stay and are used.
TEST(ObjectDBIndices, OpeningRemovesIndexFilesNothingRefersTo)
{
    user_db shop;
    {
        ObjectDB& db = shop.open();
        client c(db);
        c.remote_commit({new item(1), new item(2)});
        TypeIndex* t = db.type_index(item_cls);
        ASSERT_NE(t, nullptr);
        ASSERT_NE(t->create_field_index(c.session(), field_name("value"), option_set()), nullptr);
    }
    shop.close();
    const auto index_files = [&] {
        std::set<std::string> names;
        for (const auto& f : std::filesystem::directory_iterator(shop.path())) {
            const std::string ext = f.path().extension().string();
            if (ext == ".fix" || ext == ".tix" || ext == ".sort_area" || ext == ".tix_temp")
                names.insert(f.path().filename().string());
        }
        return names;
    };
    const std::set<std::string> used = index_files();
    const std::vector<std::string> strays{"00000000000abcde.fix", "00000000000abcde.sort_area",
                                          "00000000000abcdf.tix", "00000000000abcdf.tix_temp"};
    for (const std::string& name : strays) {
        std::ofstream out(shop.path() + "/" + name);
        out << "left over";
    }
    ObjectDB& db = shop.open();
    EXPECT_EQ(index_files(), used);
    TypeIndex* t = db.type_index(item_cls);
    ASSERT_NE(t, nullptr);
    FieldIndex* f = t->field_index(field_name("value"));
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->usable());
    EXPECT_EQ(f->size(), 2u);
}

// The file layer of a process out of descriptors: every field index file
// it is asked to open is refused with EMFILE.
class no_descriptor_for_index_files : public file_io {
public:
    int open(const char* path, int flags, mode_t mode) override
    {
        const std::string p(path);
        if (p.size() > 4 && p.compare(p.size() - 4, 4, ".fix") == 0) {
            errno = EMFILE;
            return -1;
        }
        return file_io::open(path, flags, mode);
    }
};

// A field index refused for want of a descriptor leaves nothing behind that
// the database's own client could reach later: the next build of the same
// index, further commits and the stop run as if it had never been asked
// for (the address sanitizer sees any access to what the refusal freed).
TEST(ObjectDBIndices, AFieldIndexRefusedForWantOfADescriptorLeavesNothingBehind)
{
    user_db shop;
    {
        ObjectDB& db = shop.open();
        client c(db);
        c.remote_commit({new item(1), new item(2)});
        TypeIndex* t = db.type_index(item_cls);
        ASSERT_NE(t, nullptr);
        {
            no_descriptor_for_index_files refusing;
            file_io* before = file_io::install(&refusing);
            EXPECT_ANY_THROW(t->create_field_index(c.session(), field_name("value"), option_set()));
            file_io::install(before);
        }
        EXPECT_EQ(t->field_indices().size(), 0u);
        for (const auto& f : std::filesystem::directory_iterator(shop.path()))
            EXPECT_NE(f.path().extension(), ".fix") << f.path();
        ASSERT_NE(t->create_field_index(c.session(), field_name("value"), option_set()), nullptr);
        c.remote_commit({new item(3)}, peer_knowing({&item::kmv_class}));
        EXPECT_EQ(t->field_index(field_name("value"))->size(), 3u);
    }
    shop.close();
    ObjectDB& again = shop.open();
    ASSERT_NE(again.type_index(item_cls), nullptr);
    EXPECT_EQ(again.type_index(item_cls)->field_indices().size(), 1u);
}

// A change of the field indices that was acknowledged stays after a kill,
// also when nothing else stores the catalogue before it: the next commit is
// one of objects of a known class only.
TEST(ObjectDBIndices, FieldIndexChangesAreKeptAfterAKillWithTheirOptions)
{
    enum class change { create, create_then_erase };
    struct kill_case {
        const char* name;
        change what;
        std::vector<std::string> after; // "field cache_size"
    };
    const kill_case cases[] = {
        {"created with options", change::create, {"odbtest::item::value 5000"}},
        {"created, then erased", change::create_then_erase, {}},
    };
    for (const kill_case& k : cases) {
        SCOPED_TRACE(k.name);
        user_db shop;
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ObjectDB& db = shop.open();
            client c(db);
            c.remote_commit({new item(1), new item(2)});
            TypeIndex* t = db.type_index(item_cls);
            option_set options;
            options.add(option("cache_size", 5000));
            if (!t || !t->create_field_index(c.session(), field_name("value"), options))
                ::_exit(2);
            if (k.what == change::create_then_erase)
                t->erase_field_index(c.session(), field_name("odbtest::item::value"));
            c.remote_commit({new item(3)}, peer_knowing({&item::kmv_class}));
            std::raise(SIGKILL);
            ::_exit(1);
        }
        ASSERT_NO_FATAL_FAILURE(await_own_kill(child));

        ObjectDB& db = shop.open();
        TypeIndex* t = db.type_index(item_cls);
        ASSERT_NE(t, nullptr);
        std::vector<std::string> listed;
        for (const auto& [name, f] : t->field_indices()) {
            const option* cs = f->options().find("cache_size");
            listed.push_back(name.text() + " " + (cs && cs->value() ? cs->value()->str() : "-"));
        }
        EXPECT_EQ(listed, k.after);
        EXPECT_EQ(ids_in(db, item_cls).size(), 3u);
    }
}


namespace stale_entries {

// The number a count query answers, run as selected() runs a select.
std::uint64_t counted(client& c, const std::string& text)
{
    std::istringstream in(text);
    QueryParser parser(in);
    std::unique_ptr<Expression> root(parser.parse());
    qetest::test_connection connection(&c.session());
    root->execute(connection);
    if (auto* n = dynamic_cast<CountAll*>(root.get()))
        return n->found_count();
    return dynamic_cast<Count&>(*root).found_count();
}

// The ids of every pair of a field index, in index order.
std::vector<obj_id> ids_of(const FieldIndex& f)
{
    std::vector<obj_id> out;
    f.copy_ptr(f.begin(), f.end(), std::back_inserter(out));
    return out;
}

} // namespace stale_entries

// After a kill, a field index's file may hold the pairs of an object as
// any version since the state stored last had it: a field index built
// later holds objects the stored type index lacks, and an object changed
// before it went leaves its pairs under values its last record no longer
// has. The restart's catch-up takes all of them out: a query through the
// field index never finds an object that is gone, nor one under a value it
// no longer has.
TEST(ObjectDBIndices, AKillLeavesNoFieldIndexPairOfAnObjectChangedOrGoneSinceTheStoredState)
{
    enum class then { erase, change_twice, change_then_erase, erase_and_store_same_value };
    // When the state of every index is stored last (a commit that brings a
    // new class stores it): before the objects come in, after they came in
    // and before the field index is built, or after that build.
    enum class stored { before_objects, before_build, after_build };
    struct kill_case {
        const char* name;
        then what;
        stored when;
    };
    const kill_case cases[] = {
        {"made after the stored state, erased", then::erase, stored::before_objects},
        {"made after the stored state, changed twice", then::change_twice, stored::before_objects},
        {"made after the stored state, changed, erased", then::change_then_erase, stored::before_objects},
        {"made after the stored state, erased, its value stored anew", then::erase_and_store_same_value,
         stored::before_objects},
        {"stored, indexed later, erased", then::erase, stored::before_build},
        {"stored, indexed later, changed twice", then::change_twice, stored::before_build},
        {"stored, indexed later, changed, erased", then::change_then_erase, stored::before_build},
        {"stored indexed, changed twice", then::change_twice, stored::after_build},
        {"stored indexed, changed, erased", then::change_then_erase, stored::after_build},
    };
    for (const kill_case& k : cases) {
        SCOPED_TRACE(k.name);
        user_db shop;
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ObjectDB& db = shop.open();
            client c(db);
            // The first commit brings the class: its type index is stored
            // before the objects go in, so it is stored without them.
            item* one = new item(1);
            item* two = new item(2);
            item* three = new item(3);
            c.remote_commit({one, two, three});
            if (k.when == stored::before_build)
                c.remote_commit({new special_item(5000)});
            TypeIndex* t = db.type_index(item_cls);
            if (!t || !t->create_field_index(c.session(), field_name("value"), option_set()))
                ::_exit(2);
            if (k.when == stored::after_build)
                c.remote_commit({new special_item(5000)});
            // Through a client that read it, as an application changes it.
            client writer(db);
            item* changed = writer.fetch(id_of(c, two));
            const auto change_to = [&](int value) {
                changed->value = value;
                writer.odb().updated(odbtest::ref_of(changed));
                writer.odb().commit(odbtest::ref_of(changed));
            };
            switch (k.what) {
            case then::erase:
                c.erase(db, {id_of(c, two)});
                break;
            case then::change_twice:
                change_to(20);
                change_to(200);
                break;
            case then::change_then_erase:
                change_to(20);
                c.erase(db, {id_of(c, two)});
                break;
            case then::erase_and_store_same_value:
                c.erase(db, {id_of(c, two)});
                c.remote_commit({new item(2)}, peer_knowing({&item::kmv_class}));
                break;
            }
            std::raise(SIGKILL);
            ::_exit(1);
        }
        ASSERT_NO_FATAL_FAILURE(await_own_kill(child));

        ObjectDB& db = shop.open();
        TypeIndex* t = db.type_index(item_cls);
        ASSERT_NE(t, nullptr);
        FieldIndex* f = t->field_index(field_name("value"));
        ASSERT_NE(f, nullptr);
        // Trusted and caught up, not rebuilt: the case under test.
        EXPECT_TRUE(f->usable());
        client c(db);
        const std::set<obj_id> live = ids_in(db, item_cls);
        std::map<int, std::size_t> expected{{1, 1}, {2, 0}, {3, 1}, {20, 0}, {200, 0}};
        if (k.what == then::change_twice)
            expected[200] = 1;
        if (k.what == then::erase_and_store_same_value)
            expected[2] = 1;
        std::size_t total = 0;
        for (const auto& [value, n] : expected) {
            SCOPED_TRACE(value);
            const std::string filter = "(eq(value, " + std::to_string(value) + "))";
            const std::set<obj_id> got = selected(c, "select<odbtest::item>" + filter);
            EXPECT_EQ(got.size(), n);
            EXPECT_TRUE(std::includes(live.begin(), live.end(), got.begin(), got.end()));
            EXPECT_EQ(stale_entries::counted(c, "count<odbtest::item>" + filter), n);
            total += n;
        }
        EXPECT_EQ(live.size(), total);
        EXPECT_EQ(f->size(), total);
        for (const obj_id& id : stale_entries::ids_of(*f))
            EXPECT_TRUE(live.contains(id)) << id;
        EXPECT_EQ(stale_entries::counted(c, "count<odbtest::item>(gt(value, 0))"), total);
    }
}

} // namespace object_db_index_test
} // namespace trel
