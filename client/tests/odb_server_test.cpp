// The programming interface against a real server: treld runs as a process
// in a temporary directory on a free loopback port, and the test is the
// application. It connects, defines its classes, commits graphs and reads
// them back from a second client; uses indices and queue handles; reads a
// class it does not declare through the loaded types; receives the log lines
// of a reconnection; backs databases up and restores them into fresh ones.

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <future>
#include <list>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "catalogue/Queue.h"
#include "catalogue/ServerDefinition.h"
#include "catalogue/fetch_options.h"
#include "catalogue/name_types.h"
#include "catalogue/option.h"
#include "catalogue/password.h"
#include "client/client_errors.h"
#include "client/local_model.h"
#include "client/odb.h"
#include "client/queue.h"
#include "client/trel_backup.h"
#include "error/Log.h"
#include "error/server_exceptions.h"
#include "platform/directory.h"
#include "query/SelectAll.h"
#include "rfx/runtime/internalized_instance.h"
#include "rfx/types/type_desc_class.h"
#include "server/DatabaseServer.h"
#include "client/tests/live_treld.h"
#include "server/tests/catalogue_server_support.h"
#include "treld/tests/process_harness.h"
#include "server/types/index_desc.h"
#include "srl/bin/srl_bin.h"
#include "srl/bin/nodes/srl_bin_node_class.h"
#include "srl/bin/srl_bin_reg.h"
#include "testing/temp_dir.h"
#include "trel/rfx.h"

namespace odbserver {

// A product with its parts and the next product on the list.
struct item {
    item() = default;
    item(std::string n, std::int32_t p) : name(std::move(n)), price(p) {}
    virtual ~item() = default;

    std::string name;
    std::int32_t price = 0;
    item* next = nullptr;
    std::vector<item*> parts;

    static void kmv_class_init(trel::cls<item>& c)
    {
        c.member(&item::name, "name");
        c.member(&item::price, "price");
        c.member(&item::next, "next");
        c.member(&item::parts, "parts");
    }
    static inline trel::cls<item> kmv_class{"odbserver::item"};
};

// A second class, referring to items.
struct shelf {
    std::string label;
    item* top = nullptr;

    static void kmv_class_init(trel::cls<shelf>& c)
    {
        c.member(&shelf::label, "label");
        c.member(&shelf::top, "top");
    }
    static inline trel::cls<shelf> kmv_class{"odbserver::shelf"};
};

// Numbers, texts and a pointer; committed without being defined, so that
// the server knows it only from the serializer sent with the commit.
struct gauge {
    double reading = 0;
    float ratio = 0;
    std::int64_t big = 0;
    std::uint64_t huge = 0;
    bool on = false;
    std::string label;
    item* at = nullptr;

    static void kmv_class_init(trel::cls<gauge>& c)
    {
        c.member(&gauge::reading, "reading");
        c.member(&gauge::ratio, "ratio");
        c.member(&gauge::big, "big");
        c.member(&gauge::huge, "huge");
        c.member(&gauge::on, "on");
        c.member(&gauge::label, "label");
        c.member(&gauge::at, "at");
    }
    static inline trel::cls<gauge> kmv_class{"odbserver::gauge"};
};

// Holds an item by reference and by pointer; the item may be erased while
// the machine still refers to it.
struct machine {
    std::string label;
    trel::ref<item> part;
    item* spare = nullptr;

    static void kmv_class_init(trel::cls<machine>& c)
    {
        c.member(&machine::label, "label");
        c.member(&machine::part, "part");
        c.member(&machine::spare, "spare");
    }
    static inline trel::cls<machine> kmv_class{"odbserver::machine"};
};

// A place inside a class: embedded, in a fixed-size array and in a list.
struct spot {
    std::int32_t x = 0;
    double y = 0;

    static void kmv_class_init(trel::cls<spot>& c)
    {
        c.member(&spot::x, "x");
        c.member(&spot::y, "y");
    }
    static inline trel::cls<spot> kmv_class{"odbserver::spot"};
};

// Containers, fixed-size arrays and embedded classes; committed without
// being defined, as gauge is.
struct bin {
    std::vector<std::string> tags;
    std::map<std::string, std::int32_t> scores;
    std::list<double> readings;
    std::set<std::int64_t> marks;
    std::int32_t grid[3] = {};
    spot at;
    spot corners[2];
    std::vector<spot> spots;
    std::vector<std::vector<std::uint8_t>> rows;
    std::vector<item*> parts;

    static void kmv_class_init(trel::cls<bin>& c)
    {
        c.member(&bin::tags, "tags");
        c.member(&bin::scores, "scores");
        c.member(&bin::readings, "readings");
        c.member(&bin::marks, "marks");
        c.member(&bin::grid, "grid");
        c.member(&bin::at, "at");
        c.member(&bin::corners, "corners");
        c.member(&bin::spots, "spots");
        c.member(&bin::rows, "rows");
        c.member(&bin::parts, "parts");
    }
    static inline trel::cls<bin> kmv_class{"odbserver::bin"};
};

// The members of a class that another program declares as "shop::crate".
struct crate_shape {
    std::int32_t qty = 0;
    std::string label;

    static void kmv_class_init(trel::cls<crate_shape>& c)
    {
        c.member(&crate_shape::qty, "qty");
        c.member(&crate_shape::label, "label");
    }
    static inline trel::cls<crate_shape> kmv_class{"odbserver::crate_shape"};
};

namespace {

using cataloguetest::client;
using trel::obj_id;
using trel::obj_ref;

trel::obj_ref ref_of(item* p) { return trel::obj_ref(item::kmv_class, p); }

// 5 March 2024, 07:08:09 UTC.
constexpr std::time_t march_fifth = 1709622489;

// The databases the tests use, each for one test.
const std::vector<std::string> database_names{"shop",      "indexed",    "undeclared", "queues",        "logs",
                                              "empty",     "empty_copy", "query",      "source",        "copy_records",
                                              "copy_text", "cut_source", "cut_copy",   "cut_copy_text", "erased",
                                              "whole",     "whole_records", "whole_text",
                                              "kept",      "kept_records",  "kept_text",  "kept_taken", "whole_renamed"};

// treld with the databases above, all open to root, shared by the tests of
// this program.
class OdbServer : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        treld = new livetreld::live_treld;
        const std::string failure = treld->start(database_names);
        ASSERT_TRUE(failure.empty()) << failure;
    }
    static void TearDownTestSuite()
    {
        treld->stop();
        delete treld;
        treld = nullptr;
    }

    static client login(const std::string& database) { return treld->login(database); }

    static inline livetreld::live_treld* treld = nullptr;
};

// The item read under the id by a client that has never seen it.
struct read_item {
    std::string name;
    std::int32_t price;
    std::vector<std::string> parts;
    std::string next;
    bool operator==(const read_item&) const = default;
};

read_item read_back(trel::odb& db, const obj_id& id)
{
    obj_ref target;
    const obj_ref found = db.request(target, id);
    const auto* p = static_cast<const item*>(found.ptr());
    if (!p || found.cls() != &item::kmv_class)
        return {"not an item", 0, {}, {}};
    read_item out{p->name, p->price, {}, p->next ? p->next->name : ""};
    for (const item* part : p->parts)
        out.parts.push_back(part ? part->name : "null");
    return out;
}

TEST_F(OdbServer, AnApplicationDefinesCommitsAndReadsAGraphBack)
{
    auto db = login("shop");
    EXPECT_TRUE(db->is_connected());
    EXPECT_EQ(db->database_name().text(), "shop");
    EXPECT_EQ(db->port(), treld->port());
    db->define(item::kmv_class);

    auto* lamp = new item("lamp", 40);
    auto* bulb = new item("bulb", 3);
    auto* shade = new item("shade \xc3\xa9", -7);
    lamp->parts = {bulb, shade};
    lamp->next = bulb;
    bulb->next = shade;
    db->commit(ref_of(lamp), trel::object_name("lamp"));
    // The object and the unsaved objects it refers to, once each.
    EXPECT_EQ(db->last_commit_count(), 3u);
    const obj_id lamp_id = db->objectid(ref_of(lamp));
    const obj_id shade_id = db->objectid(ref_of(shade));
    EXPECT_NE(lamp_id, obj_id::null());

    // A change to one object of the graph goes out alone.
    shade->price = 12;
    db->updated(ref_of(shade));
    db->commit_all();
    EXPECT_EQ(db->last_commit_count(), 1u);
    // Marked by its address alone, through its class.
    bulb->price = 4;
    EXPECT_NE(db->updated(bulb), nullptr);
    db->commit_all();
    EXPECT_EQ(db->last_commit_count(), 1u);

    auto reader = login("shop");
    EXPECT_EQ(read_back(*reader, lamp_id), (read_item{"lamp", 40, {"bulb", "shade \xc3\xa9"}, "bulb"}));
    EXPECT_EQ(read_back(*reader, shade_id), (read_item{"shade \xc3\xa9", 12, {}, ""}));
    EXPECT_EQ(read_back(*reader, db->objectid(ref_of(bulb))).price, 4);
    obj_ref by_name;
    const obj_ref named = reader->request(by_name, trel::object_name("lamp"));
    EXPECT_EQ(reader->objectid(named), lamp_id);

    // An id nothing was stored under is the server's failure, raised here.
    obj_ref nothing;
    EXPECT_ANY_THROW(reader->request(nothing, obj_id(0x5eed0000deadbeefULL)));
    // The same client goes on after it.
    EXPECT_EQ(read_back(*reader, lamp_id).name, "lamp");
}

// The class ids and field names a listing shows, as "class/field" texts.
std::vector<std::string> listed(trel::odb& db, const std::string& filter)
{
    std::vector<std::string> shown;
    const trel::indices* list = db.indices(filter);
    if (!list)
        return shown;
    for (const trel::type_index* t : *list)
        for (auto f = t->mbr_begin(); f != t->mbr_end(); ++f)
            shown.push_back(t->type().text() + "/" + (*f)->name().text());
    return shown;
}

TEST_F(OdbServer, IndexCallsCreateListRebuildAndDeleteFieldIndices)
{
    auto db = login("indexed");
    db->define(item::kmv_class);
    for (int i = 0; i < 5; ++i)
        db->commit(ref_of(new item("n" + std::to_string(i), i)));
    const trel::cls_id cls = item::kmv_class.clsid();
    const std::string listing = "odbserver::item/odbserver::item::price";

    // Deleting takes the bare member name or the name qualified with the
    // class: either reaches the index made for the member.
    for (const trel::field_name& given : {trel::field_name("price"), trel::field_name("odbserver::item::price")}) {
        SCOPED_TRACE(given.text());
        db->create_index(cls, trel::field_name("price"), trel::index_type::btree, trel::option_set());
        EXPECT_EQ(listed(*db, "odbserver::item.*"), std::vector<std::string>{listing});
        db->rebuild_index(cls, given);
        EXPECT_EQ(listed(*db, "odbserver::item.*"), std::vector<std::string>{listing});
        db->delete_index(cls, given);
        EXPECT_TRUE(listed(*db, "odbserver::item.*").empty());
    }
    // Nothing to delete, rebuild or list: refused by the server, raised here.
    EXPECT_ANY_THROW(db->delete_index(cls, trel::field_name("price")));
    EXPECT_ANY_THROW(db->rebuild_index(cls, trel::field_name("price")));
    EXPECT_TRUE(listed(*db, "nothing::here").empty());
    EXPECT_ANY_THROW(db->indices("(unclosed"));
}

// The server does not answer the class-description request yet, which
// loading the types and every backup use: this test and the backups below
// wait for it.
TEST_F(OdbServer, LoadedTypesReadAClassThisProgramDoesNotDeclare)
{
    // "shop::crate": the members of crate_shape, under a class id no code of
    // this program declares.
    const trel::type_desc_class shape(crate_shape::kmv_class);
    auto described =
        std::make_unique<trel::type_desc_class>(trel::cls_id("shop::crate"), trel::cls_version::base_version());
    for (auto it = shape.mbr_begin(); it != shape.mbr_end(); ++it)
        described->add_member(std::make_unique<trel::class_member>(**it));
    trel::type_desc_set set = trel::type_desc_class::create_type_desc_set_for_class(crate_shape::kmv_class);
    set.add(std::move(described));
    const trel::type_desc_class* crate = set.find_class(trel::cls_id("shop::crate"));
    trel::srl_bin_reg& reg = trel::srl_bin_reg::instance();
    const trel::srl_id srl = reg.get_srl(crate, set)->id();
    const obj_id stored_id = obj_id().generate();
    {
        // The program that declares it defines it and stores one.
        auto writer = login("undeclared");
        writer->define(*crate, set);
        trel::internalized_instance stored(reg.get_ext_node(srl), stored_id, trel::obj_version(1));
        *reinterpret_cast<std::int32_t*>(stored[trel::field_name("qty")].ptr()) = 7;
        *static_cast<std::string*>(
            stored[trel::field_name("label")].obj_ref(trel::cls_reg::get_cls_base<std::string>()).ptr()) = "seven";
        std::vector<trel::internalized_instance> one;
        one.push_back(std::move(stored));
        writer->commit(one);
    }
    // As in a program that never saw the description.
    reg.clear_types();
    ASSERT_EQ(reg.get_type_desc_set_for_srl(srl), nullptr);

    auto db = login("undeclared");
    EXPECT_TRUE(db->db_types().empty());
    db->load_types();
    ASSERT_NE(reg.get_type_desc_set_for_srl(srl), nullptr);
    // The table of what was loaded names the class under its serializer id.
    ASSERT_EQ(db->db_types().count(srl), 1u);
    EXPECT_EQ(db->db_types().at(srl), trel::cls_id("shop::crate"));
    std::vector<trel::internalized_instance> found;
    db->select(trel::obj_ref(&trel::cls_reg::get_cls_base<std::vector<trel::internalized_instance>>(), &found),
               new trel::SelectAll(trel::cls_id("shop::crate"), trel::SelectAll::no_limit, 0), trel::fetch_options());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].id(), stored_id);
    EXPECT_EQ(*reinterpret_cast<const std::int32_t*>(found[0][trel::field_name("qty")].ptr()), 7);
    EXPECT_EQ(*static_cast<const std::string*>(
                  found[0][trel::field_name("label")].obj_ref(trel::cls_reg::get_cls_base<std::string>()).ptr()),
              "seven");
}

TEST_F(OdbServer, QueueHandlesPushPopPeekCloseAndCopy)
{
    auto a = login("queues");
    auto b = login("queues");
    a->define(item::kmv_class);

    trel::queue fresh(&a->objectmodel());
    EXPECT_TRUE(fresh.good());
    EXPECT_FALSE(fresh.closed());
    EXPECT_FALSE(fresh.failed());

    trel::queue& jobs = a->queue(trel::queue_id("jobs"));
    EXPECT_EQ(&a->queue(trel::queue_id("jobs")), &jobs);
    ASSERT_TRUE(jobs.good());
    trel::queue& theirs = b->queue(trel::queue_id("jobs"));
    ASSERT_TRUE(theirs.good());

    // Pushed in order, committed with the push, popped in order by another
    // client that reads them from the server.
    auto* first = new item("first", 1);
    first->next = new item("first's next", 11);
    a->queue(trel::queue_id("jobs")).push(ref_of(first));
    EXPECT_NE(a->objectid(ref_of(first->next)), obj_id::null());
    a->queue(trel::queue_id("jobs")).push(ref_of(new item("second", 2)));
    const auto popped_name = [&](trel::queue& q) {
        obj_ref got;
        q.pop(got);
        const auto* p = static_cast<const item*>(got.ptr());
        return p ? p->name + (p->next ? " -> " + p->next->name : "") : std::string("nothing");
    };
    EXPECT_EQ(popped_name(theirs), "first -> first's next");
    EXPECT_EQ(popped_name(theirs), "second");

    // A pop on the empty queue returns once the other client pushes.
    auto waiting = std::async(std::launch::async, [&] { return popped_name(theirs); });
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    jobs.push(ref_of(new item("late", 3)));
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(waiting.get(), "late");

    // Peeking on an empty queue is refused at once; peeking twice shows the
    // same object, which a pop then takes.
    obj_ref peeked;
    try {
        theirs.peek(peeked);
        ADD_FAILURE() << "peek on an empty queue answered";
    } catch (const trel::exception_unknown_objects& empty) {
        EXPECT_STREQ(empty.what(), "Queue 'jobs' is empty: no object to peek at");
    }
    jobs.push(ref_of(new item("peeked", 4)));
    obj_ref once, twice;
    theirs.peek(once);
    theirs.peek(twice);
    ASSERT_NE(once.ptr(), nullptr);
    EXPECT_EQ(b->objectid(once), b->objectid(twice));
    EXPECT_EQ(static_cast<const item*>(twice.ptr())->name, "peeked");
    EXPECT_EQ(popped_name(theirs), "peeked");

    // A copy works on the same queue after the handle it copies is gone, and
    // an assigned handle follows the queue it was given.
    {
        auto own = std::make_unique<trel::queue>(&a->objectmodel());
        own->open(trel::queue_id("jobs"));
        trel::queue copy(*own);
        own.reset();
        copy.push(ref_of(new item("from the copy", 5)));
        trel::queue assigned(&a->objectmodel());
        assigned.open(trel::queue_id("mail"));
        assigned = jobs;
        assigned.push(ref_of(new item("from the assigned", 6)));
    }
    EXPECT_EQ(popped_name(theirs), "from the copy");
    EXPECT_EQ(popped_name(theirs), "from the assigned");

    // Closing is for every user; the other client's next operation reports
    // it and leaves the reference as it was, and the name opens closed.
    jobs.close();
    EXPECT_TRUE(jobs.closed());
    EXPECT_FALSE(jobs.good());
    obj_ref kept = once;
    theirs.peek(kept);
    EXPECT_TRUE(theirs.closed());
    EXPECT_EQ(kept.ptr(), once.ptr());
    theirs.pop(kept);
    EXPECT_TRUE(theirs.closed());
    EXPECT_EQ(kept.ptr(), once.ptr());
    trel::queue again(&b->objectmodel());
    again.open(trel::queue_id("jobs"));
    EXPECT_TRUE(again.closed());
}

// What it receives, as "category|message".
struct collecting_sink : trel::log_sink {
    std::vector<std::string> received;
    void log(long, const std::string& category, const std::string& message) override
    {
        received.push_back(category + "|" + message);
    }
    std::size_t count(const std::string& line) const
    {
        return std::size_t(std::count(received.begin(), received.end(), line));
    }
};

// The server restarts under a connected client: its next request goes out
// on a new connection, which the client logs.
TEST_F(OdbServer, ASinkReceivesTheLinesOfAReconnectionOnceUntilRemoved)
{
    auto db = login("logs");
    const bool was = trel::Log::info.enabled();
    trel::Log::info.enabled(true);
    collecting_sink sink;
    // Whatever happens below, the sink leaves the categories with this test.
    const std::unique_ptr<collecting_sink, void (*)(collecting_sink*)> detach(
        &sink, [](collecting_sink* s) { trel::odb::remove_log(s); });
    const std::string reopened = "info|Reopened connection to 127.0.0.1:" + std::to_string(treld->port());
    const auto restart_and_request = [&] {
        const std::string failure = treld->restart();
        ASSERT_TRUE(failure.empty()) << failure;
        obj_ref target;
        // The session died with the server: the answer may be a failure.
        try {
            db->request(target, trel::object_name("nothing by this name"));
        } catch (const std::exception&) {
        }
    };

    trel::odb::add_log(&sink);
    trel::odb::add_log(&sink);
    restart_and_request();
    EXPECT_EQ(sink.count(reopened), 1u);

    trel::odb::remove_log(&sink);
    restart_and_request();
    trel::Log::info.enabled(was);
    EXPECT_EQ(sink.count(reopened), 1u);
}

// The XML header with its object id, which numbers the process's objects,
// taken out.
std::string without_object_id(std::string xml)
{
    const std::string key = " id=\"";
    const auto at = xml.find(key);
    if (at != std::string::npos)
        xml.erase(at + key.size(), xml.find('"', at + key.size()) - at - key.size());
    return xml;
}

// The objects of a text backup: what follows the header.
std::string objects_of(const std::string& text)
{
    const auto at = text.find("\n[\n");
    if (at == std::string::npos)
        return "no objects in: " + text;
    std::string objects = text.substr(at);
    // The source's list of field indices, which a restore does not make
    // again, is not part of what was restored.
    const auto indices = objects.find("<objectlibrary serializer=\"trel::srl_xml\"><object type=\"trel::trel_backup_indices\"");
    if (indices != std::string::npos)
        objects.erase(indices, objects.find('\n', indices) + 1 - indices);
    // The frames after the objects get new ids in each backup.
    const auto frames = objects.find("\n]\n");
    if (frames != std::string::npos)
        objects = objects.substr(0, frames) +
                  std::regex_replace(objects.substr(frames), std::regex(R"( id="[0-9a-f]+")"), "");
    return objects;
}

std::string header_library(const trel::trel_backup& header)
{
    trel::local_model model;
    trel::srl_bin writer(model);
    std::ostringstream out;
    writer.externalize_graph(out, trel::trel_backup::kmv_class, &header);
    return out.str();
}

std::string backup_of(trel::odb& db, bool records, std::time_t now)
{
    std::ostringstream out;
    db.backup_database(out, trel::odb::backup_options{records ? trel::odb::backup_options::record_form : 0u}, now);
    return out.str();
}

// Restores a backup in the form bits names into db.
void restore_into(trel::odb& db, const std::string& file, unsigned bits)
{
    std::istringstream in(file);
    livetreld::make_source_indices(db, db.restore_database(in, trel::odb::restore_options{bits}));
}

// A restore of a source's backup, in one form, into a database of its own.
struct copy_row {
    const char* form;
    unsigned bits;
    const char* copy;
};

// The text form of an empty database of that name on 5 March 2024.
std::string empty_text(const std::string& name)
{
    return "<objectlibrary serializer=\"trel::srl_xml\"><object type=\"trel::trel_backup\" id=\"\">"
           "<memberlist><member type=\"trel::string\" name=\"database_name\">" +
           name +
           "</member>"
           "<member type=\"trel::string\" name=\"date\">2024-3-5 7:8:9</member>"
           "<member type=\"trel::uint64\" name=\"unix_date\">1709622489</member>"
           "<member type=\"trel::uint64\" name=\"object_count\">0</member>"
           "<member type=\"sequence\" name=\"types\"><sequence type=\"std::vector&lt;type_desc_mapping &gt;\" "
           "item.type=\"type_desc_mapping\" size=\"0\"></sequence></member></memberlist></object>"
           "</objectlibrary>\n[\n\n]\n";
}

TEST_F(OdbServer, AnEmptyDatabaseBacksUpToTheHeaderAloneWithTheGivenDate)
{
    auto db = login("empty");
    const std::string text = backup_of(*db, false, march_fifth);
    EXPECT_EQ(without_object_id(text), empty_text("empty"));
    // The record form is the header library alone.
    trel::trel_backup header;
    header.stamp(march_fifth);
    header.database_name = "empty";
    const std::string records = backup_of(*db, true, march_fifth);
    EXPECT_EQ(records.size(), header_library(header).size());

    // Either restores into a fresh database, which stays empty.
    auto copy = login("empty_copy");
    for (const auto& [file, bits] : {std::pair{text, 0u}, std::pair{records, 1u}}) {
        std::istringstream in(file);
        copy->restore_database(in, trel::odb::restore_options{bits});
    }
    EXPECT_EQ(without_object_id(backup_of(*copy, false, march_fifth)), empty_text("empty_copy"));
}

template <class T>
obj_ref vector_ref(std::vector<T>& v)
{
    return obj_ref(&trel::cls_reg::get_cls_base<std::vector<T>>(), &v);
}

TEST_F(OdbServer, CountsSelectsWithPagingAndErasesByQuery)
{
    auto db = login("query");
    db->define(item::kmv_class);
    std::set<obj_id> ids;
    for (int i = 0; i < 7; ++i) {
        auto* p = new item("q" + std::to_string(i), i * 10);
        db->commit(ref_of(p));
        ids.insert(db->objectid(ref_of(p)));
    }
    const trel::cls_id cls = item::kmv_class.clsid();
    EXPECT_EQ(db->count(cls.text()), 7u);
    EXPECT_EQ(db->query(obj_ref(), "count<odbserver::item>(gt(price, 25))", trel::fetch_options()), 4u);
    // A selection with nothing to fill sends nothing and answers 0.
    EXPECT_EQ(db->query(obj_ref(), "select<odbserver::item>()", trel::fetch_options()), 0u);

    // Pages of three: a select and two fetches give every id once.
    std::vector<obj_id> page;
    EXPECT_EQ(
        db->select(vector_ref(page), new trel::SelectAll(cls, trel::SelectAll::no_limit, 0), trel::fetch_options(3)),
        3u);
    EXPECT_EQ(db->last_query_count(), 7u);
    std::vector<obj_id> all = page;
    int fetches = 0;
    while (db->last_query_has_more() && fetches < 10) {
        page.clear();
        ASSERT_GT(db->fetch(vector_ref(page), trel::fetch_options(3)), 0u);
        all.insert(all.end(), page.begin(), page.end());
        ++fetches;
    }
    EXPECT_EQ(fetches, 2);
    EXPECT_EQ(all.size(), 7u);
    EXPECT_EQ(std::set<obj_id>(all.begin(), all.end()), ids);

    // Objects by a condition, read by a second client.
    auto reader = login("query");
    const auto names_below = [&](int price) {
        std::vector<item*> found;
        reader->query(vector_ref(found), "select<odbserver::item>(lt(price, " + std::to_string(price) + "))",
                      trel::fetch_options());
        std::vector<std::string> names;
        for (const item* p : found)
            names.push_back(p ? p->name : "null");
        std::sort(names.begin(), names.end());
        return names;
    };
    EXPECT_EQ(names_below(20), (std::vector<std::string>{"q0", "q1"}));

    // Erasing by a condition answers the objects deleted.
    EXPECT_EQ(db->query(obj_ref(), "erase<odbserver::item>(lt(price, 20))", trel::fetch_options()), 2u);
    EXPECT_EQ(db->count(cls.text()), 5u);
    EXPECT_TRUE(names_below(20).empty());
    EXPECT_EQ(names_below(1000).size(), 5u);
}

TEST_F(OdbServer, AClassWhoseObjectsAreAllErasedBacksUpToNoObjects)
{
    auto db = login("erased");
    db->define(item::kmv_class);
    db->commit(ref_of(new item("gone", 1)));
    EXPECT_EQ(db->query(obj_ref(), "erase<odbserver::item>()", trel::fetch_options()), 1u);
    const std::string text = backup_of(*db, false, march_fifth);
    EXPECT_NE(text.find("odbserver::item"), std::string::npos);
    EXPECT_EQ(objects_of(text), "\n[\n\n]\n");
}

// What a client that has never seen it reads under the id: class, values,
// and the ids of the objects it refers to.
std::string described(trel::odb& db, const obj_id& id)
{
    obj_ref target;
    obj_ref found;
    try {
        found = db.request(target, id);
    } catch (const std::exception& e) {
        return std::string("unreadable: ") + e.what();
    }
    const auto id_of = [&](void* p, const trel::cls_base& c) {
        return p ? static_cast<std::string>(db.objectid(obj_ref(&c, p))) : std::string("null");
    };
    if (found.cls() == &item::kmv_class) {
        const auto* i = static_cast<const item*>(found.ptr());
        std::string text =
            "item " + i->name + " " + std::to_string(i->price) + " next " + id_of(i->next, item::kmv_class) + " parts";
        for (item* p : i->parts)
            text += " " + id_of(p, item::kmv_class);
        return text;
    }
    if (found.cls() == &shelf::kmv_class) {
        const auto* s = static_cast<const shelf*>(found.ptr());
        return "shelf " + s->label + " top " + id_of(s->top, item::kmv_class);
    }
    return "not stored";
}

TEST_F(OdbServer, ARestoredBackupHasTheSameIdsAndValuesInBothForms)
{
    auto source = login("source");
    source->define(item::kmv_class);
    source->define(shelf::kmv_class);
    auto* lamp = new item("lamp", 40);
    auto* bulb = new item("bulb", 3);
    auto* shade = new item("shade \xc3\xa9", -7);
    lamp->parts = {bulb, shade};
    lamp->next = bulb;
    auto* top = new shelf{"top", lamp};
    // The shade is referred to by an item and by a shelf: it is written once.
    auto* bottom = new shelf{"bottom \"quoted\"", shade};
    std::vector<obj_ref> roots{obj_ref(shelf::kmv_class, top), obj_ref(shelf::kmv_class, bottom)};
    for (int i = 0; i < 5; ++i) {
        auto* loose = new item("loose " + std::to_string(i), i);
        loose->next = lamp;
        roots.push_back(ref_of(loose));
    }
    source->commit(roots);
    std::set<obj_id> ids;
    for (const obj_ref& r : roots)
        ids.insert(source->objectid(r));
    for (item* p : {lamp, bulb, shade})
        ids.insert(source->objectid(ref_of(p)));
    ASSERT_EQ(ids.size(), 10u);
    std::map<obj_id, std::string> expected;
    {
        auto reader = login("source");
        for (const obj_id& id : ids)
            expected[id] = described(*reader, id);
    }

    const std::string source_objects = objects_of(backup_of(*source, false, march_fifth));
    ASSERT_NE(source_objects.find("\"bottom \\\"quoted\\\"\""), std::string::npos) << source_objects;
    for (const copy_row& r : {copy_row{"record form", trel::odb::restore_options::record_form, "copy_records"},
                              copy_row{"text form", 0u, "copy_text"}}) {
        SCOPED_TRACE(r.form);
        const std::string file = backup_of(*source, r.bits != 0, march_fifth);
        restore_into(*login(r.copy), file, r.bits);

        auto reader = login(r.copy);
        for (const auto& [id, text] : expected)
            EXPECT_EQ(described(*reader, id), text) << static_cast<std::string>(id);
        EXPECT_EQ(reader->count(item::kmv_class.clsid().text()), 8u);
        EXPECT_EQ(reader->count(shelf::kmv_class.clsid().text()), 2u);
        // A text backup of the copy lists the same objects in the same order.
        EXPECT_EQ(objects_of(backup_of(*reader, false, march_fifth)), source_objects);
    }
}

// Whatever way a class reached the server and whatever its objects hold, a
// backup restores into an empty database as the same objects, ids and
// values bit for bit, that back up again the same: classes learnt from
// commits only (of numbers, texts and a pointer; of containers, fixed-size
// arrays and embedded classes), an erased object left out, -0.0.
TEST_F(OdbServer, EveryObjectRestoresWhateverWayItsClassCame)
{
    auto source = login("whole");
    source->define(item::kmv_class);
    source->define(shelf::kmv_class);
    auto* doomed = new item("doomed", 901);
    auto* kept = new item("kept", 5);
    source->commit(std::vector<obj_ref>{ref_of(doomed), ref_of(kept)});

    // Learnt from the commit alone.
    std::vector<obj_ref> gauges;
    for (const double reading : {-0.0, 0.1, -1e300}) {
        auto* g = new gauge;
        g->reading = reading;
        g->ratio = -0.0f;
        g->big = -(std::int64_t(1) << 62);
        g->huge = ~std::uint64_t(0);
        g->on = reading < 0;
        g->label = "g \xc3\xa9 \"";
        g->at = reading == 0.1 ? nullptr : kept;
        gauges.push_back(obj_ref(gauge::kmv_class, g));
    }
    gauges.push_back(obj_ref(shelf::kmv_class, new shelf{"kept's", kept}));
    for (int n = 0; n < 2; ++n) {
        auto* b = new bin;
        b->tags = {"tag" + std::to_string(n), "common"};
        b->scores = {{"chess", 100 * n}, {"go", -n}};
        b->readings = {-0.0, 1.5, -1e300};
        b->marks = {-(std::int64_t(1) << 40), n};
        b->grid[0] = n;
        b->grid[2] = -7;
        b->at = spot{n, -0.0};
        b->corners[1] = spot{-n, 2.25};
        b->spots = {spot{1, 0.5}, spot{2, -0.0}};
        b->rows = {{}, {0, 255}};
        b->parts = {kept, nullptr};
        gauges.push_back(obj_ref(bin::kmv_class, b));
    }
    source->commit(gauges);

    // Erased: no longer backed up.
    ASSERT_EQ(source->query(obj_ref(), "erase<odbserver::item>(gt(price, 900))", trel::fetch_options()), 1u);

    const std::string text = backup_of(*source, false, march_fifth);
    const std::string objects = objects_of(text);
    EXPECT_NE(objects.find("-0.0"), std::string::npos) << objects;
    EXPECT_NE(objects.find("\"corners\""), std::string::npos) << objects;
    const std::map<std::string, std::uint64_t> counts{
        {"odbserver::item", 1}, {"odbserver::shelf", 1}, {"odbserver::gauge", 3}, {"odbserver::bin", 2}};
    for (const auto& [cls, n] : counts)
        EXPECT_EQ(source->count(cls), n) << cls;
    for (const copy_row& r : {copy_row{"record form", trel::odb::restore_options::record_form, "whole_records"},
                              copy_row{"text form", 0u, "whole_text"}}) {
        SCOPED_TRACE(r.form);
        const std::string file = backup_of(*source, r.bits != 0, march_fifth);
        restore_into(*login(r.copy), file, r.bits);

        auto reader = login(r.copy);
        for (const auto& [cls, n] : counts)
            EXPECT_EQ(reader->count(cls), n) << cls;
        // The same objects, and a backup of the copy is the source's.
        EXPECT_EQ(objects_of(backup_of(*reader, false, march_fifth)), objects);
    }

    // One byte of a container's name changed in the record form keeps the
    // serializer id, which covers no container's name: this program's own
    // class of that id names the member otherwise, so the restore is
    // refused, naming both, and the database stays as it was.
    std::string renamed = backup_of(*source, true, march_fifth);
    std::size_t changed = 0;
    for (std::size_t at = renamed.find("tags"); at != std::string::npos; at = renamed.find("tags", at + 4)) {
        renamed[at + 3] = '\x8c';
        ++changed;
    }
    ASSERT_GT(changed, 0u);
    auto target = login("whole_renamed");
    std::istringstream in(renamed);
    try {
        target->restore_database(in, trel::odb::restore_options{trel::odb::restore_options::record_form});
        ADD_FAILURE() << "a renamed member was restored";
    } catch (const trel::exception_backup_invalid& e) {
        EXPECT_NE(std::string(e.what()).find("Backup's description of odbserver::bin"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("names member tag\\x8c where the class of that serializer has tags"),
                  std::string::npos)
            << e.what();
    }
    auto after = login("whole_renamed");
    // No class, so no object either (an object's commit teaches its class).
    after->load_types();
    EXPECT_TRUE(after->db_types().empty());
}

// The id an object bears under a name, read by a client of its own; empty
// when the database has no such name.
std::string named_id(const client& db, const std::string& name)
{
    obj_ref target;
    try {
        return static_cast<std::string>(db->objectid(db->request(target, trel::object_name(name))));
    } catch (const trel::exception_named_object_does_not_exist&) {
        return "";
    }
}

// The text without the ids the XML writer gives the objects it writes.
std::string without_xml_ids(std::string text)
{
    const std::string key = " id=\"";
    for (auto at = text.find(key); at != std::string::npos; at = text.find(key, at + key.size()))
        text.erase(at + key.size(), text.find('"', at + key.size()) - at - key.size());
    return text;
}

// Names and references to erased objects are part of what a database holds:
// a machine that still refers (by reference and by pointer) to an erased
// item backs up, and restores in both forms with the reference dangling as
// it was and every object under its name; a target where one of the names
// is taken by another object refuses the restore and keeps its state.
TEST_F(OdbServer, NamesAndReferencesToErasedObjectsRestore)
{
    auto source = login("kept");
    source->define(item::kmv_class);
    source->define(machine::kmv_class);
    auto* part = new item("part", 901);
    auto* kept = new item("kept", 5);
    auto* press = new machine{"press", trel::ref<item>(), part};
    press->part = trel::ref<item>(obj_ref(item::kmv_class, part));
    source->commit(obj_ref(machine::kmv_class, press), trel::object_name("the press"));
    source->commit(ref_of(kept), trel::object_name("kept item"));
    // A second name for the same object, and a name with no object behind it.
    source->commit(ref_of(kept), trel::object_name(""));
    const obj_id part_id = source->objectid(ref_of(part));
    ASSERT_EQ(source->query(obj_ref(), "erase<odbserver::item>(gt(price, 900))", trel::fetch_options()), 1u);
    const std::map<std::string, std::string> names{
        {"the press", static_cast<std::string>(source->objectid(obj_ref(machine::kmv_class, press)))},
        {"kept item", static_cast<std::string>(source->objectid(ref_of(kept)))},
        {"", static_cast<std::string>(source->objectid(ref_of(kept)))}};
    for (const auto& [name, id] : names)
        ASSERT_EQ(named_id(login("kept"), name), id) << name;

    const std::string text = backup_of(*source, false, march_fifth);
    const std::string objects = without_xml_ids(objects_of(text));
    EXPECT_NE(objects.find(static_cast<std::string>(part_id)), std::string::npos) << objects;
    EXPECT_NE(objects.find("trel::trel_backup_names"), std::string::npos) << objects;
    for (const copy_row& r : {copy_row{"record form", trel::odb::restore_options::record_form, "kept_records"},
                              copy_row{"text form", 0u, "kept_text"}}) {
        SCOPED_TRACE(r.form);
        const std::string file = backup_of(*source, r.bits != 0, march_fifth);
        restore_into(*login(r.copy), file, r.bits);

        auto reader = login(r.copy);
        for (const auto& [name, id] : names)
            EXPECT_EQ(named_id(reader, name), id) << name;
        EXPECT_EQ(named_id(reader, "part"), "");
        obj_ref target;
        const obj_ref found = reader->request(target, trel::object_name("the press"));
        ASSERT_EQ(found.cls(), &machine::kmv_class);
        const auto* read = static_cast<machine*>(found.ptr());
        EXPECT_EQ(read->part.object_id(), part_id);
        EXPECT_EQ(read->spare, nullptr);
        EXPECT_EQ(reader->count(item::kmv_class.clsid().text()), 1u);
        EXPECT_EQ(reader->count(machine::kmv_class.clsid().text()), 1u);
        // The same objects, dangling references and names.
        EXPECT_EQ(without_xml_ids(objects_of(backup_of(*reader, false, march_fifth))), objects);
    }

    // A name taken in the target by another object: nothing is restored.
    auto taken = login("kept_taken");
    taken->define(item::kmv_class);
    auto* other = new item("other", 1);
    taken->commit(ref_of(other), trel::object_name("kept item"));
    const std::string other_id = static_cast<std::string>(taken->objectid(ref_of(other)));
    const std::string before = without_xml_ids(objects_of(backup_of(*taken, false, march_fifth)));
    for (const unsigned bits : {trel::odb::restore_options::record_form, 0u}) {
        std::istringstream in(backup_of(*source, bits != 0, march_fifth));
        try {
            taken->restore_database(in, trel::odb::restore_options{bits});
            ADD_FAILURE() << "a backup was restored over a name another object bears";
        } catch (const trel::exception_restore_refused& e) {
            EXPECT_NE(std::string(e.what()).find("\"kept item\""), std::string::npos) << e.what();
        }
        auto reader = login("kept_taken");
        EXPECT_EQ(named_id(reader, "kept item"), other_id);
        EXPECT_EQ(named_id(reader, "the press"), "");
        const std::string after = backup_of(*reader, false, march_fifth);
        EXPECT_EQ(without_xml_ids(objects_of(after)), before);
        EXPECT_EQ(after.find("odbserver::machine"), std::string::npos) << "a class was defined";
    }
}

std::uint64_t u64_at(const std::string& bytes, std::size_t at)
{
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(bytes[at + std::size_t(i)]);
    return v;
}

// In a record-form backup, the last byte of the id a pointer holds in the
// body of the last record that points anywhere (its target is the first of
// the record's referred ids); npos when none does.
std::size_t pointer_high_byte(const std::string& backup)
{
    for (std::size_t record = backup.rfind("KMV"); record != std::string::npos && record > 0;
         record = backup.rfind("KMV", record - 1)) {
        if (record + 104 > backup.size() || u64_at(backup, record + 4) != 68 || u64_at(backup, record + 88) == 0)
            continue;
        const std::uint64_t target = u64_at(backup, record + 96);
        const std::size_t footer = record + std::size_t(u64_at(backup, record + 36));
        for (std::size_t at = record + std::size_t(u64_at(backup, record + 28)); at + 8 <= footer; ++at)
            if (u64_at(backup, at) == target)
                return at + 7;
    }
    return std::string::npos;
}

// On the server a restore is all or nothing: a backup cut short at many
// places, with a byte changed at many places, or whose pointer names an
// object that is nowhere, leaves the database exactly as it was (its own
// backup unchanged, classes included), or, where the change still reads as
// a backup, restores every object; then the whole backup restores, and a
// second time it finds every object held and commits nothing.
TEST_F(OdbServer, ARestoreIsAllOrNothing)
{
    auto source = login("cut_source");
    source->define(item::kmv_class);
    item* previous = nullptr;
    for (int i = 0; i < 40; ++i) {
        auto* made = new item("whole " + std::to_string(i), i);
        made->next = previous;
        source->commit(ref_of(made));
        previous = made;
    }
    for (const auto& [records, copy_name] : {std::pair{true, "cut_copy"}, std::pair{false, "cut_copy_text"}}) {
        SCOPED_TRACE(copy_name);
        const std::string file = backup_of(*source, records, march_fifth);
        const unsigned bits = records ? 1u : 0u;
        std::string target = copy_name;
        auto copy = login(target);
        std::string before = without_object_id(backup_of(*copy, false, march_fifth));
        struct broken_t {
            std::string bytes;
            bool may_restore; // a changed byte may leave a readable backup
        };
        std::vector<broken_t> broken;
        for (std::size_t at = 0; at < file.size() - 2; at += file.size() / 23 + 1)
            broken.push_back({file.substr(0, at), false});
        for (std::size_t at = 0; at < file.size(); at += file.size() / 29 + 1) {
            std::string changed = file;
            changed[at] = char(changed[at] ^ (records ? 0xff : 0x07));
            broken.push_back({changed, true});
        }
        std::string flipped = file;
        const std::size_t pointer = records ? pointer_high_byte(file) : file.rfind("\"next\":\"") + 8;
        ASSERT_LT(pointer, file.size());
        flipped[pointer] = char(flipped[pointer] ^ (records ? 0xff : 0x07));
        broken.push_back({flipped, false});
        int refused = 0;
        for (std::size_t i = 0; i < broken.size(); ++i) {
            SCOPED_TRACE("case " + std::to_string(i));
            std::istringstream in(broken[i].bytes);
            try {
                copy->restore_database(in, trel::odb::restore_options{bits});
            } catch (const trel::exception_restore_refused&) {
                ++refused;
                EXPECT_EQ(without_object_id(backup_of(*copy, false, march_fifth)), before);
                continue;
            }
            EXPECT_TRUE(broken[i].may_restore) << "a backup cut short or pointing nowhere was restored";
            // Restored whole: every object, then a fresh database for the
            // cases still to come.
            EXPECT_EQ(login(target)->count(item::kmv_class.clsid().text()), 40u);
            target = copy_name + std::string("_") + std::to_string(i);
            login("trel::server")->create_database(trel::database_name(target), trel::group_id("root"));
            copy = login(target);
            before = without_object_id(backup_of(*copy, false, march_fifth));
        }
        EXPECT_GT(refused, 30);
        if (records) {
            // The pointer's new target is nowhere, and the message says so.
            std::istringstream in(flipped);
            try {
                copy->restore_database(in, trel::odb::restore_options{bits});
                ADD_FAILURE() << "a pointer to an object that is nowhere was restored";
            } catch (const trel::exception_backup_unresolved& e) {
                EXPECT_NE(std::string(e.what()).find("which is neither in the backup nor in the database"),
                          std::string::npos)
                    << e.what();
            }
        }

        std::istringstream whole(file);
        copy->restore_database(whole, trel::odb::restore_options{bits});
        auto reader = login(target);
        EXPECT_EQ(reader->count(item::kmv_class.clsid().text()), 40u);
        EXPECT_EQ(objects_of(backup_of(*reader, false, march_fifth)), objects_of(backup_of(*source, false, march_fifth)));
        // Run again over its own restored objects, the restore finds them
        // all held with the backup's contents and commits nothing.
        std::istringstream again(file);
        const trel::odb::restore_report report = copy->restore_database(again, trel::odb::restore_options{bits});
        EXPECT_EQ(report.held, 40u);
        EXPECT_EQ(report.committed, 0u);
        EXPECT_EQ(reader->count(item::kmv_class.clsid().text()), 40u);
    }
}

} // namespace
} // namespace odbserver
