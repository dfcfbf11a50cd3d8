// Commits, object status and class definitions through a real database
// server on a loopback port: raw connections that write the requests as the
// client library builds them, and client libraries whose bookkeeping is
// looked at after a commit the server refused.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/DBGroup.h"
#include "catalogue/ServerDefinition.h"
#include "client/ClientObjectModel.h"
#include "client/ODBClientIf.h"
#include "client/odb.h"
#include "error/exception_odb_base.h"
#include "error/Log.h"
#include "error/LogEntry.h"
#include "error/LogOutput.h"
#include "error/server_exceptions.h"
#include "protocol/classes/CmdDefineClass.h"
#include "protocol/classes/CmdGetClassDesc.h"
#include "protocol/objects/CmdObjectStatus.h"
#include "protocol/objects/CmdUpdateObjects.h"
#include "protocol/classes/ResponseClassDesc.h"
#include "protocol/ResponseFailed.h"
#include "protocol/ResponseFailedException.h"
#include "protocol/objects/ResponseObjectStatus.h"
#include "protocol/ResponseSuccess.h"
#include "rfx/types/type_desc_class.h"
#include "rfx/types/type_desc_set.h"
#include "server/DOMServerFactory.h"
#include "server/DatabaseServer.h"
#include "store/LockFreeIndex.h"
#include "database/ObjectDB.h"
#include "database/ObjectDB_config.h"
#include "server/tests/catalogue_server_support.h"
#include "server/tests/database_server_start.h"
#include "server/tests/loop_test_support.h"
#include "server/tests/queue_loop_test_support.h"
#include "srl/bin/record_layout.h"
#include "srl/bin/nodes/srl_bin_node_class.h"
#include "srl/bin/srl_bin_reg.h"
#include "testing/temp_dir.h"

namespace committest {

// A node that may refer to another; its class is new to every database.
struct node {
    node() = default;
    explicit node(int v, std::string t = {}) : value(v), text(std::move(t)) {}
    std::int32_t value = 0;
    std::string text;
    node* next = nullptr;

    static void kmv_class_init(trel::cls<node>& c)
    {
        c.member(&node::value, "value");
        c.member(&node::text, "text");
        c.member(&node::next, "next");
    }
    static inline trel::cls<node> kmv_class{"committest::node"};
};

inline trel::obj_ref ref_of(node* n) { return trel::obj_ref(node::kmv_class, n); }

using trel::database_name;
using trel::group_id;
using trel::obj_id;
using trel::password;
using trel::user_id;

// The carried exception of a failure reply, or null.
const trel::exception_odb_base* carried(const trel::ResponseSessionBase* reply)
{
    const auto* failed = dynamic_cast<const trel::ResponseFailedException*>(reply);
    return failed ? failed->carried() : nullptr;
}

template <class E>
bool carries(const trel::ResponseSessionBase* reply)
{
    return dynamic_cast<const E*>(carried(reply)) != nullptr;
}

bool succeeded(const trel::ResponseSessionBase* reply)
{
    return reply && looptest::class_of(reply) == "trel::ResponseSuccess";
}

// The reply's class, and what the exception it carries says.
std::string described(const trel::ResponseSessionBase* reply)
{
    return looptest::class_of(reply) + (carried(reply) ? std::string(" ") + carried(reply)->what() : "");
}

// The request's library alone, without the records that follow it.
std::string library_of(const trel::Cmd& request)
{
    std::ostringstream out;
    prototest::wire_model model;
    trel::srl_bin writer(model);
    writer.externalize_graph(out, trel::cls_reg::get_cls(typeid(request)), &request);
    return out.str();
}

// A library header announcing `count` records of `bytes` bytes in all.
std::string header_of(std::int64_t count, std::int64_t bytes)
{
    std::ostringstream out;
    prototest::wire_model model;
    trel::srl_bin(model).write_header(out, trel::object_size(count), trel::object_size(bytes));
    return out.str();
}

// A server directory with root's password set and a database "shop" of the
// group root; the server runs on a thread of its own until stop().
class CommitServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        trel::DOMServerFactory::create_server(dir / "server");
        start();
        server->set_root_password(password("toor"));
        stop();
        start();
        auto def = std::make_unique<trel::ServerDefinition::DatabaseDefinition>(
            database_name("shop"), dir / "unused", server->get_serverdef()->server_cache_management.get());
        def->add_group(server->get_group(group_id("root")));
        ASSERT_TRUE(server->create_odb(def));
    }
    void TearDown() override { stop(); }

    void start()
    {
        servertest::start_server<trel::DatabaseServer>(server, accept, port, [&](long p) {
            return std::make_unique<trel::DatabaseServer>("127.0.0.1", p, trel::directory(dir / "server"),
                                                                trel::directory(dir / "databases"),
                                                                std::set<trel::DatabaseServer::startup_options>(),
                                                                limits);
        });
    }
    void stop()
    {
        servertest::stop_server(server, accept);
    }

    cataloguetest::client login()
    {
        return cataloguetest::client(new trel::odb("127.0.0.1", int(port), database_name("shop"), user_id("root"),
                                                   password("toor")));
    }
    // A raw connection logged in as root and connected to "shop".
    std::unique_ptr<queuetest::queue_client> raw() { return std::make_unique<queuetest::queue_client>(port, "root", "toor"); }
    // Open once someone connected.
    trel::ObjectDB& shop() { return *server->doms().at(database_name("shop")); }

    // A commit of the objects of the client's model built with the list
    // constructor, for the session, with the server's details as the
    // client holds them.
    static std::unique_ptr<trel::CmdUpdateObjects> list_commit(trel::odb& c, const trel::ref<trel::DBSession>& session,
                                                               const std::vector<node*>& objects)
    {
        trel::ClientObjectModel& model = c.objectmodel();
        std::vector<const trel::obj_info*> infos;
        for (node* n : objects)
            infos.push_back(info_of(c, n));
        return std::make_unique<trel::CmdUpdateObjects>(model, details(c), session, infos);
    }
    static trel::obj_info* info_of(trel::odb& c, node* n)
    {
        c.objectid(ref_of(n));
        return c.objectmodel().objectinfo(ref_of(n));
    }
    static const trel::PeerDetails& details(trel::odb& c)
    {
        return static_cast<trel::ODBClientIf&>(c.objectmodel().client_if()).server_details();
    }
    static node* fetch(trel::odb& c, const obj_id& id)
    {
        trel::obj_ref target(&node::kmv_class, nullptr);
        return static_cast<node*>(c.request(target, id).ptr());
    }
    // Whether a client that never saw the id finds it stored.
    bool stored(const obj_id& id)
    {
        auto c = login();
        try {
            return fetch(*c, id) != nullptr;
        } catch (const trel::exception_unknown_objects&) {
            return false;
        }
    }

    trel::testkit::temp_dir dir;
    trel::connection_limits limits;
    long port = 0;
    std::unique_ptr<trel::DatabaseServer> server;
    std::thread accept;
};

TEST_F(CommitServer, AnEmptyCommitTakesOneTransaction)
{
    auto c = login();
    auto wire = raw();
    const std::uint64_t before = shop().cache().last_txid();
    const auto request = list_commit(*c, wire->session, {});
    EXPECT_TRUE(request->ids().empty());
    EXPECT_TRUE(request->serializers().empty());
    EXPECT_EQ(request->object_count(), 0);
    EXPECT_EQ(request->total_size(), 0);
    const auto reply = wire->exchange(*request);
    EXPECT_TRUE(succeeded(reply.get())) << looptest::class_of(reply.get());
    EXPECT_EQ(shop().cache().last_txid(), before + 1);
}

TEST_F(CommitServer, SerializersTheServerLacksTravelOncePerRecordAndAreTakenIn)
{
    auto c = login();
    auto wire = raw();
    const trel::cls_id cls("committest::node");
    ASSERT_EQ(shop().type_index(cls), nullptr);
    auto* a = new node(11, "eleven");
    auto* b = new node(-3, std::string(300, 'x'));
    const auto request = list_commit(*c, wire->session, {a, b});
    ASSERT_EQ(request->serializers().size(), 2u);
    const trel::srl_id sent = request->serializers()[0]->id();
    EXPECT_EQ(request->serializers()[1]->id(), sent);
    EXPECT_EQ(request->serializers()[0]->class_id(), cls);
    // A server that holds the class gets none.
    trel::PeerDetails knowing;
    knowing.insert(sent);
    EXPECT_TRUE(trel::CmdUpdateObjects(c->objectmodel(), knowing, wire->session,
                                       std::vector<const trel::obj_info*>{info_of(*c, a)})
                    .serializers()
                    .empty());

    const auto reply = wire->exchange(*request);
    ASSERT_TRUE(succeeded(reply.get())) << looptest::class_of(reply.get());
    EXPECT_NE(shop().type_index(cls), nullptr);
    {
        std::lock_guard l(shop().catalogue_mutex());
        EXPECT_NE(shop().object_types()->srl_reg().get_srl_no_reconnect(sent), nullptr);
    }
    // Another client reads back what was sent.
    auto reader = login();
    for (node* sent_node : {a, b}) {
        const node* got = fetch(*reader, c->objectid(ref_of(sent_node)));
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(got->value, sent_node->value);
        EXPECT_EQ(got->text, sent_node->text);
    }
    // The connection is in step: the next request is served.
    EXPECT_TRUE(succeeded(wire->exchange(*list_commit(*c, wire->session, {})).get()));
}

TEST_F(CommitServer, RecordsGoInIdOrderFromARangeAndInTheCallersOrderFromAList)
{
    auto c = login();
    auto wire = raw();
    std::vector<node*> made;
    std::vector<obj_id> ids;
    for (int i = 0; i < 6; ++i) {
        made.push_back(new node(i));
        ids.push_back(c->objectid(ref_of(made.back())));
    }
    ASSERT_TRUE(std::is_sorted(ids.begin(), ids.end()));
    trel::ClientObjectModel& model = c->objectmodel();

    // A range, out of order and with a repeat: ascending, each once.
    std::vector<trel::obj_info*> range{info_of(*c, made[2]), info_of(*c, made[0]), info_of(*c, made[1]),
                                      info_of(*c, made[0])};
    trel::CmdUpdateObjects from_range(model, details(*c), wire->session, range.begin(), range.end());
    EXPECT_EQ(from_range.ids(), (std::vector<obj_id>{ids[0], ids[1], ids[2]}));
    EXPECT_EQ(from_range.object_count(), 3);

    // A list as given, descending here; the server stores it as sent.
    const auto from_list = list_commit(*c, wire->session, {made[5], made[3], made[4]});
    EXPECT_EQ(from_list->ids(), (std::vector<obj_id>{ids[5], ids[3], ids[4]}));

    for (const trel::CmdUpdateObjects* request : {&from_range, from_list.get()}) {
        const auto reply = wire->exchange(*request);
        EXPECT_TRUE(succeeded(reply.get())) << described(reply.get());
    }
    auto reader = login();
    for (std::size_t i = 0; i < made.size(); ++i) {
        const node* got = fetch(*reader, ids[i]);
        ASSERT_NE(got, nullptr) << i;
        EXPECT_EQ(got->value, int(i));
    }
}

TEST_F(CommitServer, RefusedCommitsStoreNothingAndKeepTheConnectionInStep)
{
    auto writer = login();
    auto* kept = new node(1, "stored");
    writer->commit(ref_of(kept));
    const obj_id kept_id = writer->objectid(ref_of(kept));
    // A second client reads it; then the first changes it.
    auto late = login();
    node* stale = fetch(*late, kept_id);
    ASSERT_NE(stale, nullptr);
    kept->value = 2;
    writer->updated(ref_of(kept));
    writer->commit(ref_of(kept));

    auto wire = raw();
    stale->value = 3;
    late->updated(ref_of(stale));
    auto* fresh = new node(4, "never stored");
    const obj_id fresh_id = late->objectid(ref_of(fresh));
    auto* other = new node(5, "other");
    const obj_id other_id = late->objectid(ref_of(other));

    // The fresh object's record, announced as the other's.
    const auto with_fresh = list_commit(*late, wire->session, {fresh});
    const auto as_other = list_commit(*late, wire->session, {other});
    const std::string fresh_records = looptest::raw_client::bytes_of(*with_fresh).substr(library_of(*with_fresh).size());
    const std::string other_record = looptest::raw_client::bytes_of(*as_other)
                                         .substr(library_of(*as_other).size() + trel::record_layout::library_header_size);

    struct refusal {
        const char* what;
        std::string bytes;
        std::function<bool(const trel::ResponseSessionBase*)> expected;
    };
    const std::vector<refusal> refusals{
        {"stale version with a new object",
         looptest::raw_client::bytes_of(*list_commit(*late, wire->session, {fresh, stale})),
         carries<trel::exception_concurrent_update>},
        {"the same object twice", looptest::raw_client::bytes_of(*list_commit(*late, wire->session, {fresh, fresh})),
         carries<trel::exception_concurrent_update>},
        {"record of another id", library_of(*as_other) + fresh_records,
         carries<trel::exception_unexpected_object_in_stream>},
        {"announced bytes the records do not fill",
         library_of(*as_other) + header_of(1, std::int64_t(other_record.size() + 16)) + other_record +
             std::string(16, '\0'),
         carries<trel::exception_unexpected_stream_pos>},
    };
    for (const refusal& r : refusals) {
        SCOPED_TRACE(r.what);
        ASSERT_TRUE(wire->send_bytes(r.bytes));
        const auto reply = wire->receive();
        EXPECT_TRUE(r.expected(reply.get()))
            << described(reply.get());
        // In step: the next request on the same connection is answered.
        const auto next = wire->exchange(*list_commit(*late, wire->session, {}));
        EXPECT_TRUE(succeeded(next.get())) << described(next.get());
    }
    EXPECT_FALSE(stored(fresh_id));
    EXPECT_FALSE(stored(other_id));
    auto reader = login();
    EXPECT_EQ(fetch(*reader, kept_id)->value, 2);
}

TEST_F(CommitServer, CommitsBeyondTheDatabaseLimitAreRefusedAndTheirRecordsDropped)
{
    auto c = login();
    auto wire = raw();
    trel::DBCache& store = shop().cache();
    const auto refused_when_full = [&](trel::odb& client, node* big) {
        store.data_limit(store.current_tx_pos() + 1000);
        const auto reply = wire->exchange(*list_commit(client, wire->session, {big}));
        store.data_limit(trel::DBStorageFile::default_capacity);
        EXPECT_TRUE(carries<trel::exception_database_limits_exceeded>(reply.get()))
            << described(reply.get());
        // The announced records were read and dropped: the connection is in step.
        const auto next = wire->exchange(*list_commit(client, wire->session, {}));
        EXPECT_TRUE(succeeded(next.get())) << described(next.get());
        EXPECT_FALSE(stored(client.objectid(ref_of(big))));
    };
    {
        SCOPED_TRACE("the class is new: storing its serializer fails first");
        refused_when_full(*c, new node(1, std::string(4000, 'b')));
    }
    {
        SCOPED_TRACE("the class is known: the store refuses the records");
        c->commit(ref_of(new node(2)));
        auto knowing = login();
        auto* big = new node(3, std::string(4000, 'c'));
        ASSERT_TRUE(list_commit(*knowing, wire->session, {big})->serializers().empty());
        refused_when_full(*knowing, big);
    }
    // Serializers the registry took before the failure stay usable.
    auto reader = login();
    auto* later = new node(5, "later");
    c->commit(ref_of(later));
    EXPECT_EQ(fetch(*reader, c->objectid(ref_of(later)))->text, "later");
}

TEST_F(CommitServer, HeadersThatCannotBeReadPastAreAnsweredAndTheConnectionClosed)
{
    auto c = login();
    struct bad_header {
        const char* what;
        std::string bytes;
    };
    const std::vector<bad_header> cases{
        {"no header at all", std::string(64, 'Z')},
        {"a negative size", header_of(1, -5)},
        {"more records than the bytes can hold", header_of(2, 0)},
    };
    for (const bad_header& b : cases) {
        SCOPED_TRACE(b.what);
        auto wire = raw();
        const auto named = list_commit(*c, wire->session, {new node(1)});
        ASSERT_TRUE(wire->send_bytes(library_of(*named) + b.bytes));
        const auto reply = wire->receive();
        EXPECT_TRUE(carries<trel::exception_unexpected_object_in_stream>(reply.get())) << described(reply.get());
        // Where the next request begins is unknown: the server ends the
        // connection, and serves others on.
        ASSERT_TRUE(wire->reply_within(std::chrono::seconds(20)));
        EXPECT_EQ(wire->receive(), nullptr);
        auto next = raw();
        const auto answer = next->exchange(*list_commit(*c, next->session, {}));
        EXPECT_TRUE(succeeded(answer.get())) << described(answer.get());
    }
}

TEST_F(CommitServer, ARefusedCommitDropsTheStaleChangeAndKeepsNewObjectsPending)
{
    auto writer = login();
    auto* shared = new node(1);
    writer->commit(ref_of(shared));
    const obj_id id = writer->objectid(ref_of(shared));
    auto late = login();
    node* stale = fetch(*late, id);
    ASSERT_NE(stale, nullptr);
    shared->value = 2;
    writer->updated(ref_of(shared));
    writer->commit(ref_of(shared));

    trel::ClientObjectModel& model = late->objectmodel();
    stale->value = 3;
    late->updated(ref_of(stale));
    auto* fresh = new node(4);
    stale->next = fresh;
    EXPECT_THROW(late->commit(ref_of(stale)), trel::exception_concurrent_update);
    // The stored object is behind the server: its refused change is not
    // sent again, while the new object it reached waits for the retry.
    const trel::ClientObjectInfo* refused = model.get_data(info_of(*late, stale));
    ASSERT_NE(refused, nullptr);
    EXPECT_FALSE(refused->pending);
    EXPECT_TRUE(refused->behind);
    const trel::ClientObjectInfo* added = model.get_data(info_of(*late, fresh));
    ASSERT_NE(added, nullptr);
    EXPECT_TRUE(added->pending);

    // A refresh reads the server's copy into the object, and the retry
    // applies to it: the other client's change is kept.
    late->update(ref_of(stale));
    EXPECT_EQ(stale->value, 2);
    stale->value += 10;
    stale->next = fresh;
    late->updated(ref_of(stale));
    late->commit(ref_of(stale));
    EXPECT_FALSE(model.get_data(info_of(*late, fresh))->pending);
    EXPECT_TRUE(stored(late->objectid(ref_of(fresh))));
    EXPECT_EQ(fetch(*login(), id)->value, 12);
}

// Every category's full lines (with the session, where a line has one),
// from any thread.
class category_lines : public trel::LogOutput {
public:
    category_lines()
    {
        for (trel::Log* l : all())
            l->add_output(this);
    }
    ~category_lines() override
    {
        for (trel::Log* l : all())
            l->remove_output(this);
    }
    void output(const trel::LogEntry& e) override
    {
        std::lock_guard l(_m);
        _lines.emplace_back(e.log(), e.to_string());
    }
    std::vector<std::string> of(const trel::Log& category) const
    {
        std::lock_guard l(_m);
        std::vector<std::string> out;
        for (const auto& [log, line] : _lines)
            if (log == &category)
                out.push_back(line);
        return out;
    }
    // The lines of any category that hold the text.
    std::vector<std::string> holding(const std::string& text) const
    {
        std::lock_guard l(_m);
        std::vector<std::string> out;
        for (const auto& [log, line] : _lines)
            if (line.find(text) != std::string::npos)
                out.push_back(line);
        return out;
    }

private:
    static std::vector<trel::Log*> all()
    {
        return {&trel::Log::trace, &trel::Log::info, &trel::Log::database, &trel::Log::detail, &trel::Log::warning,
                &trel::Log::error};
    }
    mutable std::mutex _m;
    std::vector<std::pair<const trel::Log*, std::string>> _lines;
};

// What a client asks for and is refused in the normal course (a stale
// version, an unknown id, a name or a class that is not there, a wrong
// password) is no fault of the server: one info line with the session, no
// error line.
TEST_F(CommitServer, ExpectedRefusalsAreLoggedOnceAtInfoWithTheSession)
{
    auto writer = login();
    auto* shared = new node(1);
    writer->commit(ref_of(shared));
    const obj_id id = writer->objectid(ref_of(shared));
    auto late = login();
    node* stale = fetch(*late, id);
    ASSERT_NE(stale, nullptr);
    shared->value = 2;
    writer->updated(ref_of(shared));
    writer->commit(ref_of(shared));
    stale->value = 3;
    late->updated(ref_of(stale));

    struct refusal {
        const char* name;
        std::function<void()> provoke;
        std::string logged; // what the info line says of it: the refusal's what()
    };
    const std::vector<refusal> refusals = {
        {"stale version", [&] { EXPECT_THROW(late->commit(ref_of(stale)), trel::exception_concurrent_update); },
         "Concurrent update of object " + static_cast<std::string>(id) + ": "},
        {"unknown id", [&] { EXPECT_THROW(fetch(*late, obj_id(0x5eed0000dead)), trel::exception_unknown_objects); },
         "unknown objects requested: 00005eed0000dead"},
        {"unknown name",
         [&] {
             trel::obj_ref target(&node::kmv_class, nullptr);
             EXPECT_THROW(late->request(target, trel::object_name("nowhere")),
                          trel::exception_named_object_does_not_exist);
         },
         "No object is named 'nowhere'"},
        {"unknown class", [&] { EXPECT_THROW(late->count("committest::nothing"), trel::exception_typeindex_not_found); },
         "committest::nothing"},
    };
    // The client library of this process logs the failures it raises
    // ("Caught ..."); the server's own lines are what is checked.
    const auto server_errors = [](const category_lines& log) {
        std::vector<std::string> lines = log.of(trel::Log::error);
        std::erase_if(lines, [](const std::string& l) { return l.find("|Caught ") != std::string::npos; });
        return lines;
    };
    for (const refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        category_lines log;
        r.provoke();
        EXPECT_EQ(server_errors(log), std::vector<std::string>{});
        std::vector<std::string> lines = log.holding(r.logged);
        std::erase_if(lines, [](const std::string& l) { return l.find("|Caught ") != std::string::npos; });
        ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
        const std::vector<std::string> info = log.of(trel::Log::info);
        EXPECT_NE(std::find(info.begin(), info.end(), lines.front()), info.end()) << lines.front();
        // The line names the session the refusal was for.
        EXPECT_NE(lines.front().find(static_cast<std::string>(late->objectmodel().client_if().session().object_id())),
                  std::string::npos)
            << lines.front();
    }

    category_lines log;
    EXPECT_ANY_THROW(trel::odb("127.0.0.1", int(port), database_name("shop"), user_id("root"), password("wrong")));
    EXPECT_EQ(server_errors(log), std::vector<std::string>{});
    EXPECT_EQ(log.holding("Login failed: user 'root' from 127.0.0.1").size(), 1u);
}

// Two clients racing on one object: the other's commit came first, and each
// refusal of the stale one (its request sent 1,000 times) leaves the data
// file and the transaction index as they were.
TEST_F(CommitServer, AThousandStaleRefusalsWriteNothingToEitherFile)
{
    auto writer = login();
    auto* shared = new node(1);
    writer->commit(ref_of(shared));
    const obj_id id = writer->objectid(ref_of(shared));
    auto late = login();
    node* stale = fetch(*late, id);
    ASSERT_NE(stale, nullptr);
    shared->value = 2;
    writer->updated(ref_of(shared));
    writer->commit(ref_of(shared));

    auto wire = raw();
    stale->value = 3;
    late->updated(ref_of(stale));
    const std::string stale_commit = looptest::raw_client::bytes_of(*list_commit(*late, wire->session, {stale}));
    const std::filesystem::path data = shop().cache().storage().data_path().str();
    const std::filesystem::path index = shop().cache().storage().index_path().str();
    const auto data_before = std::filesystem::file_size(data);
    const auto index_before = std::filesystem::file_size(index);
    const std::uint64_t txid_before = shop().cache().last_txid();
    int refused = 0;
    for (int i = 0; i < 1000; ++i) {
        ASSERT_TRUE(wire->send_bytes(stale_commit));
        const auto reply = wire->receive();
        refused += carries<trel::exception_concurrent_update>(reply.get()) ? 1 : 0;
    }
    EXPECT_EQ(refused, 1000);
    EXPECT_EQ(std::filesystem::file_size(data), data_before);
    EXPECT_EQ(std::filesystem::file_size(index), index_before);
    EXPECT_EQ(shop().cache().last_txid(), txid_before);
    EXPECT_EQ(fetch(*login(), id)->value, 2);
}

TEST_F(CommitServer, ObjectStatusIsAscendingWidenedOnceEachAndSkipsUnknownIds)
{
    auto c = login();
    auto* tail = new node(1);
    auto* head = new node(2);
    head->next = tail;
    auto* alone = new node(3);
    auto* gone = new node(4);
    c->commit(std::vector<trel::obj_ref>{ref_of(head), ref_of(alone), ref_of(gone)});
    alone->value = 33;
    c->updated(ref_of(alone));
    c->commit(ref_of(alone));
    const auto id = [&](node* n) { return c->objectid(ref_of(n)); };
    const auto version = [&](node* n) { return c->objectmodel().get_data(info_of(*c, n))->server_version.value(); };
    ASSERT_GT(version(alone), version(head));
    const int gone_version = version(gone);
    {
        odbtest::client deleter(shop());
        deleter.erase(shop(), {id(gone)});
    }
    auto* uncommitted = new node(5);
    const obj_id never = c->objectid(ref_of(uncommitted));

    auto wire = raw();
    using info = trel::CmdObjectStatus::ClientInfo;
    using server_info = std::vector<std::pair<obj_id, int>>;
    std::vector<std::pair<obj_id, int>> expected{
        {id(tail), version(tail)}, {id(head), version(head)}, {id(alone), version(alone)}, {id(gone), gone_version}};
    std::sort(expected.begin(), expected.end());
    struct status_case {
        const char* what;
        std::vector<info> asked;
        server_info answer;
    };
    const std::vector<status_case> cases{
        {"nothing asked", {}, {}},
        {"repeats, a reference, a deleted object, unknown ids",
         {info(id(alone), 1, 1), info(never, 1, 0), info(id(gone), 0, 0), info(id(head), 7, 7), info(id(alone), 0, 0),
          info(obj_id(std::uint64_t(0x7777)), 1, 1)},
         expected},
        {"the client's versions play no part",
         {info(id(gone), 99, 99), info(id(head), -1, 5), info(id(alone), 0, 0)},
         expected},
        {"only unknown ids", {info(never, 1, 1)}, {}},
    };
    for (const status_case& s : cases) {
        SCOPED_TRACE(s.what);
        const auto reply = wire->exchange(trel::CmdObjectStatus(wire->session, s.asked));
        const auto* status = dynamic_cast<const trel::ResponseObjectStatus*>(reply.get());
        ASSERT_NE(status, nullptr) << looptest::class_of(reply.get());
        server_info got;
        for (const auto& e : status->server_status()) {
            got.emplace_back(e.id, e.server_version);
            EXPECT_EQ(e.download_version, 0);
        }
        EXPECT_EQ(got, s.answer);
    }
}

// Descriptions of one class in two versions, with the serializer of each.
struct versioned_class {
    explicit versioned_class(const std::string& id, unsigned version) : cls(id)
    {
        set.add(std::make_unique<trel::type_desc_class>(cls, trel::cls_version(version)));
        serializer = reg.get_srl(set.find_class(cls), set);
    }
    trel::cls_id cls;
    trel::type_desc_set set;
    trel::srl_bin_reg reg;
    trel::srl_bin_node_class* serializer = nullptr;
};

// The catalogue as the server sends it: per class its id, the version of
// its current description and its serializer ids, in the reply's order.
struct catalogue_entry {
    std::string cls;
    unsigned current = 0;
    std::set<trel::srl_id> sets;
    bool operator==(const catalogue_entry&) const = default;
};

std::vector<catalogue_entry> catalogue_of(queuetest::queue_client& wire)
{
    const auto reply = wire.exchange(trel::CmdGetClassDesc(wire.session));
    const auto* listing = dynamic_cast<const trel::ResponseClassDesc*>(reply.get());
    if (!listing)
        throw std::runtime_error("no catalogue: " + looptest::class_of(reply.get()));
    std::vector<catalogue_entry> out;
    for (const trel::ClassDescVersions& record : listing->class_descriptions()) {
        catalogue_entry e{record.clsid().text(), record.current() ? record.current()->version().value() : 0, {}};
        for (const auto& [srl, set] : record)
            e.sets.insert(srl);
        out.push_back(std::move(e));
    }
    return out;
}

TEST_F(CommitServer, ClassDefinitionsAreFiledPerVersionAndKeptOverARestart)
{
    auto wire = raw();
    EXPECT_TRUE(catalogue_of(*wire).empty());
    const versioned_class x("committest::shape", 1);
    const versioned_class y("committest::shape", 2);
    ASSERT_NE(x.serializer, nullptr);
    ASSERT_NE(y.serializer, nullptr);
    ASSERT_NE(x.serializer->id(), y.serializer->id());
    const auto define = [&](const versioned_class& v) {
        const auto reply = wire->exchange(trel::CmdDefineClass(wire->session, v.serializer, v.set));
        return succeeded(reply.get()) ? std::string() : looptest::class_of(reply.get());
    };
    const std::set<trel::srl_id> both{x.serializer->id(), y.serializer->id()};

    ASSERT_EQ(define(x), "");
    trel::TypeIndex* index = shop().type_index(x.cls);
    ASSERT_NE(index, nullptr);
    ASSERT_EQ(define(y), "");
    EXPECT_EQ(catalogue_of(*wire), (std::vector<catalogue_entry>{{"committest::shape", 2, both}}));
    ASSERT_EQ(define(x), "");
    EXPECT_EQ(catalogue_of(*wire), (std::vector<catalogue_entry>{{"committest::shape", 1, both}}));
    EXPECT_EQ(shop().type_index(x.cls), index);

    // Ascending byte order of class id, whatever the order of definition.
    const versioned_class zeta("committest::zeta", 1);
    const versioned_class upper("committest::Alpha", 1);
    const versioned_class lower("committest::beta", 1);
    for (const versioned_class* v : {&zeta, &upper, &lower})
        ASSERT_EQ(define(*v), "");
    const std::vector<catalogue_entry> expected{{"committest::Alpha", 1, {upper.serializer->id()}},
                                                {"committest::beta", 1, {lower.serializer->id()}},
                                                {"committest::shape", 1, both},
                                                {"committest::zeta", 1, {zeta.serializer->id()}}};
    EXPECT_EQ(catalogue_of(*wire), expected);

    // A set that lacks the class's own description changes nothing.
    {
        const versioned_class other("committest::orphan", 1);
        const auto reply = wire->exchange(trel::CmdDefineClass(wire->session, other.serializer, x.set));
        const auto* unknown = dynamic_cast<const trel::exception_unknown*>(carried(reply.get()));
        ASSERT_NE(unknown, nullptr) << looptest::class_of(reply.get());
        EXPECT_NE(std::string(unknown->what()).find("ClassDescVersions: no type index for class: committest::orphan"),
                  std::string::npos)
            << unknown->what();
        EXPECT_EQ(shop().type_index(other.cls), nullptr);
    }
    EXPECT_EQ(catalogue_of(*wire), expected);
    ASSERT_EQ(define(y), "");
    EXPECT_EQ(catalogue_of(*wire)[2], (catalogue_entry{"committest::shape", 2, both}));

    wire.reset();
    stop();
    start();
    auto again = raw();
    std::vector<catalogue_entry> restarted = expected;
    restarted[2].current = 2;
    EXPECT_EQ(catalogue_of(*again), restarted);
    EXPECT_NE(shop().type_index(x.cls), nullptr);
}

TEST_F(CommitServer, ClassRequestsOfASessionNotLoggedInAreRefused)
{
    const versioned_class x("committest::shape", 1);
    looptest::raw_client wire(port);
    const auto made = wire.exchange(trel::CmdCreateSession());
    ASSERT_TRUE(succeeded(made.get())) << looptest::class_of(made.get());
    const trel::ref<trel::DBSession> session = looptest::named(*made);
    std::vector<std::unique_ptr<trel::Cmd>> requests;
    requests.push_back(std::make_unique<trel::CmdDefineClass>(session, x.serializer, x.set));
    requests.push_back(std::make_unique<trel::CmdGetClassDesc>(session));
    for (const auto& request : requests) {
        const auto reply = wire.exchange(*request);
        EXPECT_EQ(looptest::class_of(reply.get()), "trel::ResponseFailed");
    }
    auto logged_in = raw();
    EXPECT_TRUE(catalogue_of(*logged_in).empty());
}

// A commit is read whole before it takes its number: one whose records are
// slow to come (here: a gigabyte announced, a few bytes sent) holds up no
// other writer, and its connection is ended by its own stall time.
TEST_F(CommitServer, AStalledCommitHoldsUpNoOtherWriterAndEndsByItsOwnTimeout)
{
    stop();
    limits.stall_time = std::chrono::milliseconds(1500);
    start();
    auto c = login();
    // A transaction holding up the ones behind it would be made void soon.
    shop().cache().stall_timeout(std::chrono::milliseconds(500));
    const std::uint64_t voids = shop().cache().stalled_voids();

    auto stalled = raw();
    const auto request = list_commit(*c, stalled->session, {new node(1)});
    const std::uint64_t numbered = shop().cache().last_txid();
    ASSERT_TRUE(stalled->send_bytes(library_of(*request) + header_of(1, std::int64_t(1) << 30) +
                                    std::string(4096, '\0')));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    // Other clients' commits are answered one after another meanwhile, and
    // none waits for the stalled one.
    std::vector<trel::obj_id> made;
    for (int i = 0; i < 3; ++i) {
        auto* other = new node(2 + i, "beside the stall");
        auto done = std::async(std::launch::async, [&] { c->commit(ref_of(other)); });
        ASSERT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        done.get();
        made.push_back(c->objectid(ref_of(other)));
    }
    for (const trel::obj_id& id : made)
        EXPECT_TRUE(stored(id));
    EXPECT_EQ(shop().cache().stalled_voids(), voids);
    const std::uint64_t after = shop().cache().last_txid();
    EXPECT_GE(after, numbered + 3);

    // The stalled connection is ended by its own timeout, having taken no
    // number; the server serves on.
    ASSERT_TRUE(stalled->reply_within(std::chrono::seconds(20)));
    const auto last = stalled->receive();
    EXPECT_FALSE(succeeded(last.get())) << looptest::class_of(last.get());
    EXPECT_EQ(shop().cache().last_txid(), after);
    auto next = raw();
    EXPECT_TRUE(succeeded(next->exchange(*list_commit(*c, next->session, {})).get()));
}

} // namespace committest
