// The whole system as an application meets it: treld as a process in a
// temporary directory on a free loopback port, two clients over TCP that
// define their classes in a database of their own, commit a graph, read each
// other's work, change the same objects (the stale client is refused and its
// whole commit undone), find everything again after the server restarts,
// create a field index, select through it page by page and count, back the
// database up and restore it into a new database that then answers the same.

#include <csignal>
#include <cstdint>
#include <fstream>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "catalogue/fetch_options.h"
#include "catalogue/name_types.h"
#include "catalogue/option.h"
#include "catalogue/password.h"
#include "client/odb.h"
#include "error/server_exceptions.h"
#include "platform/filepath.h"
#include "rfx/descriptors/cls.h"
#include "rfx/descriptors/cls_reg.h"
#include "rfx/objects/obj_ref.h"
#include "treld/tests/process_harness.h"
#include "server/types/index_desc.h"
#include "testing/temp_dir.h"

namespace systemtest {

struct item {
    item() = default;
    item(std::string n, std::int32_t p) : name(std::move(n)), price(p) {}
    virtual ~item() = default;
    std::string name;
    std::int32_t price = 0;

    static void kmv_class_init(trel::cls<item>& c)
    {
        c.member(&item::name, "name");
        c.member(&item::price, "price");
    }
    static inline trel::cls<item> kmv_class{"systemtest::item"};
};

struct shelf {
    shelf() = default;
    explicit shelf(std::string l) : label(std::move(l)) {}
    virtual ~shelf() = default;
    std::string label;
    std::vector<item*> items;

    static void kmv_class_init(trel::cls<shelf>& c)
    {
        c.member(&shelf::label, "label");
        c.member(&shelf::items, "items");
    }
    static inline trel::cls<shelf> kmv_class{"systemtest::shelf"};
};

namespace {

using treld_test::child;
using treld_test::finished;

constexpr int item_count = 300;
const trel::database_name shop("shop");
const trel::database_name restored("restored");

// A client whose model's objects go with it.
struct odb_freeing {
    void operator()(trel::odb* db) const
    {
        db->free_all();
        delete db;
    }
};
using client = std::unique_ptr<trel::odb, odb_freeing>;

// (name, price) of every item of a shelf, in its order.
using shelf_values = std::vector<std::pair<std::string, std::int32_t>>;

shelf_values values_of(const shelf& s)
{
    shelf_values out;
    for (const item* i : s.items)
        out.emplace_back(i ? i->name : "<missing>", i ? i->price : -1);
    return out;
}

shelf_values expected_shelf()
{
    shelf_values out;
    for (int i = 0; i < item_count; ++i)
        out.emplace_back("item " + std::to_string(i), i);
    return out;
}

// The classes defined and a shelf of item_count items committed in one
// commit, named "shelf"; the objects belong to the client's model.
shelf* commit_shelf(trel::odb& db)
{
    db.define(item::kmv_class);
    db.define(shelf::kmv_class);
    auto* s = new shelf("main");
    for (int i = 0; i < item_count; ++i)
        s->items.push_back(new item("item " + std::to_string(i), i));
    db.commit(trel::obj_ref(shelf::kmv_class, s), trel::object_name("shelf"));
    return s;
}

// The shelf named "shelf", read from the server by the client.
shelf& read_shelf(trel::odb& db)
{
    trel::obj_ref target(&shelf::kmv_class, nullptr);
    const trel::obj_ref found = db.request(target, trel::object_name("shelf"));
    auto* s = static_cast<shelf*>(found.ptr());
    if (!s)
        throw std::runtime_error("no shelf");
    return *s;
}

// The ids of the shelf's items, in order, as the client's model knows them.
std::vector<trel::obj_id> item_ids(trel::odb& db, const shelf& s)
{
    std::vector<trel::obj_id> out;
    for (item* i : s.items)
        out.push_back(db.objectid(trel::obj_ref(item::kmv_class, i)));
    return out;
}

// The field indices of the class's type index: "name:status:objects".
std::vector<std::string> field_indices(trel::odb& db, const std::string& cls)
{
    std::vector<std::string> out;
    const trel::indices* listed = db.indices(".*");
    if (!listed)
        return out;
    for (const trel::type_index* t : *listed)
        if (t->type().text() == cls)
            for (auto f = t->mbr_begin(); f != t->mbr_end(); ++f)
                out.push_back((*f)->name().text() + ":" + (*f)->status().message() + ":" +
                              std::to_string((*f)->object_count()));
    return out;
}

class SystemEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        const finished made =
            treld_test::run({TRELD_PROGRAM, "create", base(), std::to_string(port), "--set-root-password", "--"},
                            home.path(), home.path(), "e2e-secret\n");
        ASSERT_EQ(made.status, 0) << made.output;
    }

    std::string base() const { return home / "srv"; }

    // treld serving the server directory, until it prints that it started;
    // on the first start root makes the two databases over the wire.
    std::unique_ptr<child> serve()
    {
        auto server = std::make_unique<child>(std::vector<std::string>{TRELD_PROGRAM, "-f", base() + "/trel.config"},
                                              home.path(), home.path());
        EXPECT_TRUE(server->wait_for("Server started from")) << server->output();
        if (!databases_made) {
            client root = login(trel::database_name::server);
            for (const trel::database_name& name : {shop, restored})
                root->create_database(name, trel::group_id("root"));
            databases_made = true;
        }
        return server;
    }
    // SIGTERM, the orderly stop to the end, and no lock left behind.
    void stop(child& server)
    {
        ::kill(server.pid(), SIGTERM);
        EXPECT_EQ(server.wait_exit(), 0) << server.output();
        EXPECT_NE(server.output().find("Shutting down, exiting.\n"), std::string::npos) << server.output();
        EXPECT_FALSE(treld_test::can_connect(port));
        EXPECT_FALSE(trel::filepath(base() + "/databases/.lock").exists());
    }
    client login(const trel::database_name& db = shop)
    {
        return client(new trel::odb("127.0.0.1", port, db, trel::user_id("root"), trel::password("e2e-secret")));
    }

    trel::testkit::temp_dir home;
    int port = treld_test::free_port();
    bool databases_made = false;
};

TEST_F(SystemEndToEnd, TwoClientsCommitConflictRestartIndexAndSelect)
{
    auto server = serve();
    auto alice = login();
    auto bob = login();
    // One commit of the shelf takes its items along.
    shelf* s = commit_shelf(*alice);

    shelf& seen = read_shelf(*bob);
    EXPECT_EQ(seen.label, "main");
    EXPECT_EQ(values_of(seen), expected_shelf());

    // Both hold item 7. Alice changes it first; Bob's commit of his stale
    // copy, together with changes of item 8 and of the shelf's label that
    // nobody else made, is refused as a whole.
    s->items[7]->price = 1000;
    alice->updated(trel::obj_ref(item::kmv_class, s->items[7]));
    alice->commit_all();
    seen.items[7]->price = 2000;
    seen.items[8]->price = 3000;
    seen.label = "bob's";
    bob->updated(trel::obj_ref(item::kmv_class, seen.items[7]));
    bob->updated(trel::obj_ref(item::kmv_class, seen.items[8]));
    bob->updated(trel::obj_ref(shelf::kmv_class, &seen));
    EXPECT_THROW(bob->commit_all(), trel::exception_concurrent_update);
    bob.reset();
    shelf_values changed = expected_shelf();
    changed[7].second = 1000;
    {
        auto carol = login();
        shelf& now = read_shelf(*carol);
        EXPECT_EQ(now.label, "main");
        EXPECT_EQ(values_of(now), changed);
    }
    alice.reset();

    // After a restart a new client finds the objects and the change.
    stop(*server);
    server = serve();
    alice = login();
    EXPECT_EQ(values_of(read_shelf(*alice)), changed);

    // A field index over the stored items, built at once.
    alice->create_index(trel::cls_id("systemtest::item"), trel::field_name("price"), trel::index_type::btree,
                        trel::option_set());
    const std::vector<std::string> price_index{"systemtest::item::price:good:300"};
    EXPECT_EQ(field_indices(*alice, "systemtest::item"), price_index);
    // A second index on the same field is refused; the first stays.
    EXPECT_ANY_THROW(alice->create_index(trel::cls_id("systemtest::item"), trel::field_name("price"),
                                         trel::index_type::btree, trel::option_set()));
    EXPECT_EQ(field_indices(*alice, "systemtest::item"), price_index);

    // The items below 100 (item 7 costs 1000 now) in pages of 30: every one
    // once, none other.
    const std::string cheap = "systemtest::item>(lt(price, 100))";
    std::vector<item*> page;
    const trel::obj_ref target(&trel::cls_reg::get_cls_base<std::vector<item*>>(), &page);
    std::vector<std::uint64_t> pages{alice->query(target, "select<" + cheap, trel::fetch_options(30))};
    EXPECT_EQ(alice->last_query_count(), 99u);
    std::multiset<std::string> names;
    for (;;) {
        for (const item* i : page) {
            ASSERT_NE(i, nullptr);
            EXPECT_LT(i->price, 100) << i->name;
            names.insert(i->name);
        }
        if (!alice->last_query_has_more() || pages.size() > 10)
            break;
        page.clear();
        pages.push_back(alice->fetch(target, trel::fetch_options(30)));
    }
    EXPECT_EQ(pages, (std::vector<std::uint64_t>{30, 30, 30, 9}));
    std::multiset<std::string> expected_names;
    for (int i = 0; i < 100; ++i)
        if (i != 7)
            expected_names.insert("item " + std::to_string(i));
    EXPECT_EQ(names, expected_names);
    EXPECT_EQ(alice->query(trel::obj_ref(), "count<" + cheap, trel::fetch_options()), 99u);
    EXPECT_EQ(alice->count("systemtest::item"), std::uint64_t(item_count));
    EXPECT_EQ(alice->count("systemtest::shelf"), 1u);

    alice.reset();
    stop(*server);
}

// A backup written to a file, the server restarted, and the file restored
// into a new database: the same objects under the same ids, and the same
// answers.
TEST_F(SystemEndToEnd, BackupRestoredIntoANewDatabaseAnswersTheSame)
{
    auto server = serve();
    auto alice = login();
    shelf* s = commit_shelf(*alice);
    s->items[7]->price = 1000;
    alice->updated(trel::obj_ref(item::kmv_class, s->items[7]));
    alice->commit_all();
    alice->create_index(trel::cls_id("systemtest::item"), trel::field_name("price"), trel::index_type::btree,
                        trel::option_set());
    shelf_values changed = expected_shelf();
    changed[7].second = 1000;
    const std::string cheap = "systemtest::item>(lt(price, 100))";
    EXPECT_EQ(alice->query(trel::obj_ref(), "count<" + cheap, trel::fetch_options()), 99u);

    shelf& original = read_shelf(*alice);
    const trel::obj_id shelf_id = alice->objectid(trel::obj_ref(shelf::kmv_class, &original));
    const std::vector<trel::obj_id> ids = item_ids(*alice, original);
    const std::string file = home / "shop.backup";
    alice->backup_database(file, trel::odb::backup_options{trel::odb::backup_options::record_form});
    alice.reset();

    // The backup file outlives the server; the restart comes between.
    stop(*server);
    server = serve();
    {
        auto into = login(restored);
        // The new database knows nothing of the class yet.
        EXPECT_THROW(into->count("systemtest::item"), trel::exception_typeindex_not_found);
        std::ifstream in(file, std::ios::binary);
        into->restore_database(in, trel::odb::restore_options{trel::odb::restore_options::record_form});
    }
    auto erin = login(restored);
    trel::obj_ref found(&shelf::kmv_class, nullptr);
    const auto* copy = static_cast<const shelf*>(erin->request(found, shelf_id).ptr());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->label, "main");
    EXPECT_EQ(values_of(*copy), changed);
    EXPECT_EQ(item_ids(*erin, *copy), ids);
    EXPECT_EQ(erin->count("systemtest::item"), std::uint64_t(item_count));
    EXPECT_EQ(erin->query(trel::obj_ref(), "count<" + cheap, trel::fetch_options()), 99u);
    erin.reset();

    // The source database, its field index made before the stop, opens
    // after the restart and answers through the index. Its index files are
    // read back in the background and listed as updating meanwhile; a query
    // of the class waits for them, so the listing after it is settled.
    auto bob = login();
    EXPECT_EQ(bob->query(trel::obj_ref(), "count<" + cheap, trel::fetch_options()), 99u);
    EXPECT_EQ(field_indices(*bob, "systemtest::item"), (std::vector<std::string>{"systemtest::item::price:good:300"}));
    bob.reset();
    stop(*server);
}

} // namespace
} // namespace systemtest
