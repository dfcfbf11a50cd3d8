// Objects fetched by id and by name, names set and moved, and serializers
// handed out, over loopback TCP against a database server with its
// catalogue: the stored records behind an object reply, failures that leave
// the connection in step, refusals on sessions without a database, and a
// read failure while records go out, which closes the connection.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/ServerDefinition.h"
#include "client/ClientObjectModel.h"
#include "client/client_errors.h"
#include "client/odb.h"
#include "client/types/PeerDetails.h"
#include "error/client_exceptions.h"
#include "error/server_exceptions.h"
#include "protocol/session/CmdConnect.h"
#include "protocol/session/CmdCreateSession.h"
#include "protocol/session/CmdLogin.h"
#include "protocol/objects/CmdObjectNameMapping.h"
#include "protocol/objects/CmdRequestNamedObject.h"
#include "protocol/objects/CmdRequestObject.h"
#include "protocol/classes/CmdRequestSerializers.h"
#include "protocol/objects/CmdUpdateObjects.h"
#include "protocol/ResponseFailed.h"
#include "protocol/ResponseFailedException.h"
#include "protocol/objects/ResponseObject.h"
#include "protocol/classes/ResponseSerializer.h"
#include "protocol/ResponseSuccess.h"
#include "database/ObjectDB_config.h"
#include "server/tests/fetch_server_support.h"
#include "server/tests/loop_test_support.h"
#include "srl/bin/srl_bin_factory.h"
#include "srl/bin/nodes/srl_bin_node_class.h"
#include "srl/bin/srl_bin_reg.h"
#include "srl/bin/tests/srl_test_support.h"

namespace fetchtest {
namespace fetch_requests_test {

using namespace trel;
using looptest::raw_client;

constexpr std::uint32_t with_refs = fetch_options::with_references;

enum class state { fresh, logged_in, connected };

// A connection with a session of its own, as far as `reached` goes.
struct wire_session {
    explicit wire_session(long port, state reached = state::connected, const std::string& db = "shop")
        : client(port)
    {
        const auto made = client.exchange(CmdCreateSession());
        if (!dynamic_cast<const ResponseSuccess*>(made.get()))
            throw std::runtime_error("no session: " + looptest::class_of(made.get()));
        session = looptest::named(*made);
        if (reached == state::fresh)
            return;
        step(CmdLogin(session, user_id("root"), password("toor")));
        if (reached == state::connected)
            step(CmdConnect(session, database_name(db)));
    }
    void step(const Cmd& request)
    {
        const auto reply = client.exchange(request);
        if (!dynamic_cast<const ResponseSuccess*>(reply.get()))
            throw std::runtime_error("refused: " + looptest::class_of(reply.get()));
    }

    raw_client client;
    ref<DBSession> session;
};

// A reply and the records that followed it.
struct fetched {
    std::unique_ptr<ResponseSessionBase> reply;
    std::vector<std::string> records;

    const ResponseObject* object() const { return dynamic_cast<const ResponseObject*>(reply.get()); }
    std::string reply_class() const { return looptest::class_of(reply.get()); }
};

fetched fetch(raw_client& client, const Cmd& request)
{
    fetched f;
    f.reply = client.exchange(request);
    if (const auto* o = dynamic_cast<const ResponseObjectBase*>(f.reply.get()))
        for (std::size_t i = 0; i < o->ids().size(); ++i)
            f.records.push_back(read_record(client.in()));
    return f;
}

// The exception a failure reply carries, as its kind and its text; the
// empty string when the reply carries none.
std::string carried(const ResponseSessionBase* reply)
{
    const auto* failure = dynamic_cast<const ResponseFailedException*>(reply);
    if (!failure)
        return "";
    try {
        failure->rethrow();
    } catch (const exception_unknown_objects& e) {
        return std::string("unknown objects|") + e.what();
    } catch (const exception_named_object_does_not_exist& e) {
        return std::string("no such name|") + e.what();
    } catch (const std::exception& e) {
        return std::string("other|") + e.what();
    }
    return "nothing raised";
}

// The reply lists exactly `ids` and names `asked`; one record per id
// followed, each the object's stored record as the data file holds it.
void expect_delivered(const shop_server& s, const fetched& f, const std::vector<obj_id>& ids, obj_id asked)
{
    const ResponseObject* o = f.object();
    ASSERT_NE(o, nullptr) << f.reply_class() << " " << carried(f.reply.get());
    EXPECT_EQ(o->ids(), ids);
    EXPECT_EQ(o->object_id(), asked);
    EXPECT_TRUE(o->serializers().empty());
    ASSERT_EQ(f.records.size(), ids.size());
    const std::string data = s.data_bytes();
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const std::string& record = f.records[i];
        ASSERT_FALSE(record.empty()) << i;
        EXPECT_EQ(record_object(record), ids[i]) << i;
        EXPECT_NE(data.find(record), std::string::npos) << "record " << i << " is not as stored";
    }
}

class FetchRequests : public ::testing::Test {
protected:
    // Commits `n`, and what it reaches, through the client library.
    obj_id commit(node* n)
    {
        writer->commit(ref_of(n));
        return writer->objectid(ref_of(n));
    }

    shop_server s;
    cataloguetest::client writer = s.login();
};

TEST_F(FetchRequests, ByIdAndByNameDeliverTheObjectAndWhatItReachesAsStored)
{
    auto* y = new node("y");
    const obj_id yid = commit(y);
    auto* x = new node("x");
    x->children = {y};
    const obj_id xid = commit(x);
    ASSERT_LT(yid, xid);
    auto* a = new node("a");
    auto* b = new node("b");
    auto* self = new node("self");
    a->children = {b};
    b->children = {a, a};
    self->children = {self};
    const obj_id aid = commit(a);
    const obj_id bid = writer->objectid(ref_of(b));
    const obj_id selfid = commit(self);
    auto* lone = new node("lone");
    const obj_id loneid = commit(lone);
    const auto [low, high] = std::minmax(aid, bid);

    wire_session w(s.port);
    ASSERT_TRUE(looptest::class_of(w.client.exchange(CmdObjectNameMapping(w.session, object_name("x"), xid)).get()) ==
                "trel::ResponseSuccess");

    struct row {
        const char* what;
        std::unique_ptr<Cmd> request;
        std::vector<obj_id> ids;
        obj_id asked;
    };
    auto by_ids = [&](std::vector<obj_id> ids, std::uint32_t options) {
        auto r = std::make_unique<CmdRequestObject>(w.session, ids.front(), fetch_options(options));
        r->ids() = std::move(ids);
        return r;
    };
    std::vector<row> rows;
    rows.push_back({"referencing, options 0", by_ids({xid}, 0), {yid, xid}, xid});
    rows.push_back({"referencing, with references", by_ids({xid}, with_refs), {yid, xid}, xid});
    rows.push_back({"the same ids twice", by_ids({xid, yid, xid}, 0), {yid, xid}, xid});
    rows.push_back({"the referenced one alone", by_ids({yid}, 0), {yid}, yid});
    rows.push_back({"a cycle", by_ids({bid}, 0), {low, high}, bid});
    rows.push_back({"itself", by_ids({selfid}, 0), {selfid}, selfid});
    rows.push_back({"nothing referenced", by_ids({loneid}, 0), {loneid}, loneid});
    rows.push_back({"by name", std::make_unique<CmdRequestNamedObject>(w.session, object_name("x")), {yid, xid}, xid});
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const fetched f = fetch(w.client, *r.request);
        expect_delivered(s, f, r.ids, r.asked);
        // Nothing follows the records.
        EXPECT_EQ(w.client.in().rdbuf()->in_avail(), 0);
    }
}

TEST_F(FetchRequests, AnUnknownIdFailsTheWholeRequestAndTheConnectionStaysInStep)
{
    auto* y = new node("y");
    const obj_id yid = commit(y);
    const obj_id never(std::uint64_t(0x7ffe000000000002));

    // A record that refers to an object nobody stored: committed alone,
    // without the object it points at.
    wire_session w(s.port);
    ClientObjectModel& model = writer->objectmodel();
    auto* absent = new node("never stored");
    auto* dangling = new node("dangling");
    dangling->children = {absent};
    const obj_id nowhere = model.objectid(ref_of(absent).get_concrete_ref());
    const obj_ref dangling_ref = ref_of(dangling).get_concrete_ref();
    const obj_id dangling_id = model.objectid(dangling_ref);
    {
        CmdUpdateObjects request(model, PeerDetails(), w.session, model.objectinfo(dangling_ref));
        std::ostringstream out;
        prototest::wire_model library_model;
        srl_bin library(library_model);
        library.externalize_graph(out, CmdUpdateObjects::kmv_class, &request);
        request.post_send(model, out);
        ASSERT_TRUE(w.client.send_bytes(out.str()));
        ASSERT_EQ(looptest::class_of(w.client.receive().get()), "trel::ResponseSuccess");
    }

    struct row {
        const char* what;
        std::vector<obj_id> ids;
        obj_id unknown;
    };
    const std::vector<row> rows = {
        {"listed alone", {never}, never},
        {"listed among known ones", {yid, never}, never},
        {"a stored one listed with the object it refers to", {dangling_id, nowhere}, nowhere},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        CmdRequestObject request(w.session, r.ids.front(), fetch_options());
        request.ids() = r.ids;
        const fetched f = fetch(w.client, request);
        EXPECT_EQ(carried(f.reply.get()), "unknown objects|unknown objects requested: " + std::string(r.unknown) + " ");
        EXPECT_TRUE(f.records.empty());
        // No record bytes were left behind: the next reply reads as one.
        expect_delivered(s, fetch(w.client, CmdRequestObject(w.session, yid, fetch_options())), {yid}, yid);
    }
    // Only what is asked for must be stored: the object that refers to one
    // nobody stored comes alone, its reference as it was.
    expect_delivered(s, fetch(w.client, CmdRequestObject(w.session, dangling_id, fetch_options())), {dangling_id},
                     dangling_id);
}

TEST_F(FetchRequests, NamesAreSetMovedAndKeptOverARestart)
{
    auto* first = new node("first");
    auto* second = new node("second");
    const obj_id one = commit(first);
    const obj_id two = commit(second);
    auto named = [&](wire_session& w, const std::string& name) {
        return fetch(w.client, CmdRequestNamedObject(w.session, object_name(name)));
    };
    {
        wire_session w(s.port);
        const std::map<object_name, obj_id> names{{object_name("a"), one}, {object_name(""), one}};
        EXPECT_EQ(looptest::class_of(w.client.exchange(CmdObjectNameMapping(w.session, names)).get()),
                  "trel::ResponseSuccess");
        expect_delivered(s, named(w, "a"), {one}, one);
        expect_delivered(s, named(w, ""), {one}, one);
        // Moved: "a" leads to the second object; the first keeps its other name.
        EXPECT_EQ(looptest::class_of(w.client.exchange(CmdObjectNameMapping(w.session, object_name("a"), two)).get()),
                  "trel::ResponseSuccess");
        expect_delivered(s, named(w, "a"), {two}, two);
        expect_delivered(s, named(w, ""), {one}, one);

        const fetched missing = named(w, "never named");
        EXPECT_EQ(carried(missing.reply.get()), "no such name|No object is named 'never named'");
        EXPECT_TRUE(missing.records.empty());
    }
    s.restart();
    wire_session w(s.port);
    expect_delivered(s, named(w, "a"), {two}, two);
    expect_delivered(s, named(w, ""), {one}, one);
}

TEST_F(FetchRequests, TheServerDatabasesNamesAreNotMovedFromOutside)
{
    auto* x = new node("x");
    const obj_id xid = commit(x);
    {
        wire_session w(s.port, state::connected, "trel::server");
        auto named = [&](const object_name& name) { return fetch(w.client, CmdRequestNamedObject(w.session, name)); };
        auto map = [&](const std::map<object_name, obj_id>& names) {
            return looptest::class_of(w.client.exchange(CmdObjectNameMapping(w.session, names)).get());
        };
        const fetched before = named(ServerDefinition::instance_name);
        ASSERT_NE(before.object(), nullptr) << carried(before.reply.get());
        const obj_id definition = before.object()->object_id();

        // The server's own name is not moved, not even with a new name
        // beside it, which is then not set either.
        EXPECT_EQ(map({{ServerDefinition::instance_name, xid}}), "trel::ResponseFailed");
        EXPECT_EQ(map({{object_name("another"), definition}, {ServerDefinition::instance_name, xid}}),
                  "trel::ResponseFailed");
        EXPECT_EQ(carried(named(object_name("another")).reply.get()), "no such name|No object is named 'another'");
        // A new name is added; once set, it stays where it is.
        EXPECT_EQ(map({{object_name("mine"), definition}}), "trel::ResponseSuccess");
        EXPECT_EQ(map({{object_name("mine"), xid}}), "trel::ResponseFailed");
        for (const object_name& name : {ServerDefinition::instance_name, object_name("mine")}) {
            const fetched after = named(name);
            ASSERT_NE(after.object(), nullptr) << name.text();
            EXPECT_EQ(after.object()->object_id(), definition) << name.text();
        }
    }
    // The client library raises the refusal.
    {
        auto admin = s.login("trel::server");
        EXPECT_THROW(admin->commit(obj_ref(tag::kmv_class, new tag{"t"}), ServerDefinition::instance_name),
                     exception_request_refused);
    }
    // The server still finds its definition at the next start.
    s.restart();
    EXPECT_NO_THROW(s.login("trel::server"));
}

// Serializers as an older program, or a program with more classes, left
// them: built before the running class of the same id is declared.
struct fresh_one {
    std::string text;
};
struct fresh_two {
    std::string text;
};
struct reshaped_a_old {
    std::string name;
};
struct reshaped_a {
    int name = 0;
};
struct reshaped_b_old {
    std::string name;
};
struct reshaped_b {
    int name = 0;
};

template <class T>
void text_member(cls<T>& c)
{
    c.member(&T::text, "text");
}
template <class T>
void name_member(cls<T>& c)
{
    c.member(&T::name, "name");
}
template <class T>
void name_member_v1(cls<T>& c)
{
    c.set_version(1);
    c.member(&T::name, "name");
}

// A new serializer built from the flattened descriptor; the flattened form
// lives as long as the process, as the serializer refers to it.
template <class T>
std::unique_ptr<srl_bin_node_class> serializer_of(const char* id, void (*init)(cls<T>&))
{
    static const std::unique_ptr<cls_lin> lin = srltest::flatten(srltest::make_cls<T>(id, init));
    return srl_bin_factory::create(*lin);
}

// Files the serializer in the shop's registry; its id.
srl_id hand_to(ObjectDB& db, std::unique_ptr<srl_bin_node_class> s)
{
    const srl_id id = s->id();
    if (db.object_types()->srl_reg().add(s.get()))
        s.release();
    return id;
}

TEST_F(FetchRequests, SerializersComeInTheOrderAskedAndTheClientRegistersTheNewOnes)
{
    auto* x = new node("x");
    const obj_id xid = commit(x);
    const obj_ref t(tag::kmv_class, new tag{"t"});
    writer->commit(t);
    const obj_id tid = writer->objectid(t);
    ObjectDB* shop = s.shop();
    ASSERT_NE(shop, nullptr);

    const srl_id fresh = hand_to(*shop, serializer_of<fresh_one>("fetchtest::fresh_one", text_member<fresh_one>));
    const srl_id fresh_too = hand_to(*shop, serializer_of<fresh_two>("fetchtest::fresh_two", text_member<fresh_two>));
    const srl_id a_old = hand_to(*shop, serializer_of<reshaped_a_old>("fetchtest::reshaped_a", name_member));
    const srl_id b_old = hand_to(*shop, serializer_of<reshaped_b_old>("fetchtest::reshaped_b", name_member));
    srltest::make_cls<reshaped_a>("fetchtest::reshaped_a", name_member_v1<reshaped_a>);
    srltest::make_cls<reshaped_b>("fetchtest::reshaped_b", name_member_v1<reshaped_b>);
    srl_bin_reg& mine = srl_bin_reg::instance();
    for (const srl_id& id : {fresh, fresh_too, a_old, b_old})
        ASSERT_EQ(mine.get_srl_no_reconnect(id), nullptr);

    wire_session w(s.port);
    const fetched stored = fetch(w.client, CmdRequestObject(w.session, xid, fetch_options()));
    const fetched stored_tag = fetch(w.client, CmdRequestObject(w.session, tid, fetch_options()));
    ASSERT_EQ(stored.records.size(), 1u);
    ASSERT_EQ(stored_tag.records.size(), 1u);
    const srl_id node_srl = record_serializer(stored.records[0]);
    const srl_id tag_srl = record_serializer(stored_tag.records[0]);
    ASSERT_FALSE(node_srl == tag_srl);
    const srl_id unknown(std::string(64, 'e'));

    // Asked on a second connection, logged in as the session, while the
    // session is bound to its own.
    auto ask = [&](std::vector<srl_id> ids) {
        raw_client side(s.port);
        EXPECT_EQ(looptest::class_of(side.exchange(CmdLogin(w.session, user_id("root"), password("toor"))).get()),
                  "trel::ResponseSuccess");
        auto reply = side.exchange(CmdRequestSerializers(w.session, std::move(ids)));
        auto* answer = dynamic_cast<ResponseSerializer*>(reply.get());
        if (answer) {
            reply.release();
            return std::unique_ptr<ResponseSerializer>(answer);
        }
        ADD_FAILURE() << looptest::class_of(reply.get());
        return std::unique_ptr<ResponseSerializer>();
    };
    auto ids_of = [](const ResponseSerializer& r) {
        std::vector<srl_id> ids;
        for (const srl_bin_node_class* n : r.serializers())
            ids.push_back(n->id());
        return ids;
    };

    const auto known = ask({node_srl, unknown, tag_srl});
    ASSERT_NE(known, nullptr);
    EXPECT_EQ(ids_of(*known), (std::vector<srl_id>{node_srl, tag_srl}));
    const auto twice = ask({tag_srl, tag_srl});
    ASSERT_NE(twice, nullptr);
    EXPECT_EQ(ids_of(*twice), (std::vector<srl_id>{tag_srl, tag_srl}));
    const auto none = ask({});
    ASSERT_NE(none, nullptr);
    EXPECT_TRUE(none->serializers().empty());

    // Two failing reconnections: the report names the second, and nothing
    // of the reply is registered, the clean one included.
    const auto failing = ask({fresh_too, a_old, b_old});
    ASSERT_NE(failing, nullptr);
    ASSERT_EQ(ids_of(*failing), (std::vector<srl_id>{fresh_too, a_old, b_old}));
    prototest::wire_model model;
    try {
        failing->post_recv(model, w.client.in());
        ADD_FAILURE() << "no reconnection failure raised";
    } catch (const exception_serializer_reconnect& e) {
        const std::string text = e.what();
        EXPECT_EQ(text.rfind("serializer " + std::string(b_old) + ", class fetchtest::reshaped_b: ", 0), 0u) << text;
        EXPECT_EQ(text.find("reshaped_a"), std::string::npos) << text;
        EXPECT_EQ(text.back(), '\n');
    }
    for (const srl_id& id : {fresh_too, a_old, b_old})
        EXPECT_EQ(mine.get_srl_no_reconnect(id), nullptr) << std::string(id);

    // A clean one is registered by the client.
    const auto clean = ask({fresh});
    ASSERT_NE(clean, nullptr);
    ASSERT_EQ(ids_of(*clean), std::vector<srl_id>{fresh});
    EXPECT_NO_THROW(clean->post_recv(model, w.client.in()));
    EXPECT_EQ(clean->reconnect_message(), "");
    EXPECT_NE(mine.get_srl_no_reconnect(fresh), nullptr);

    // The session's own connection is still in step.
    expect_delivered(s, fetch(w.client, CmdRequestObject(w.session, xid, fetch_options())), {xid}, xid);
}

TEST_F(FetchRequests, SessionsWithoutADatabaseAreRefusedAndTheServerGoesOn)
{
    auto* x = new node("x");
    const obj_id xid = commit(x);
    for (const state reached : {state::fresh, state::logged_in}) {
        SCOPED_TRACE(reached == state::fresh ? "not logged in" : "logged in, no database");
        wire_session w(s.port, reached);
        std::vector<std::unique_ptr<Cmd>> requests;
        requests.push_back(std::make_unique<CmdRequestObject>(w.session, xid, fetch_options(with_refs)));
        requests.push_back(std::make_unique<CmdRequestNamedObject>(w.session, object_name("x")));
        requests.push_back(std::make_unique<CmdObjectNameMapping>(w.session, object_name("x"), xid));
        requests.push_back(std::make_unique<CmdRequestSerializers>(w.session, std::vector<srl_id>{srl_id()}));
        for (const auto& request : requests) {
            const fetched f = fetch(w.client, *request);
            EXPECT_EQ(f.reply_class(), "trel::ResponseFailed")
                << Cmd::kmv_class.get_concrete_type(request.get()).clsid().text();
        }
        // The same from a second connection naming the session: refused
        // with a failure that says why.
        raw_client side(s.port);
        EXPECT_EQ(looptest::class_of(side.exchange(CmdRequestSerializers(w.session, {srl_id()})).get()),
                  "trel::ResponseFailedException");
    }
    // Nothing was named, and the server serves on.
    wire_session w(s.port);
    EXPECT_EQ(carried(fetch(w.client, CmdRequestNamedObject(w.session, object_name("x"))).reply.get()),
              "no such name|No object is named 'x'");
    expect_delivered(s, fetch(w.client, CmdRequestObject(w.session, xid, fetch_options())), {xid}, xid);
}

TEST_F(FetchRequests, RequestsBuiltFromCachedRecordsAskEachOnceAndAnEmptyOneIsRefused)
{
    auto* y = new node("y");
    auto* x = new node("x");
    x->children = {y};
    const obj_id xid = commit(x);
    const obj_id yid = writer->objectid(ref_of(y));
    ClientObjectModel& model = writer->objectmodel();
    const obj_info* xi = model.objectinfo(ref_of(x).get_concrete_ref());
    const obj_info* yi = model.objectinfo(ref_of(y).get_concrete_ref());
    wire_session w(s.port);

    const std::vector<const obj_info*> cached{xi, yi, xi};
    const CmdRequestObject several(w.session, cached.begin(), cached.end());
    const auto [low, high] = std::minmax(xid, yid);
    EXPECT_EQ(several.ids(), (std::vector<obj_id>{low, high}));
    expect_delivered(s, fetch(w.client, several), {low, high}, low);

    const std::vector<const obj_info*> nothing;
    const fetched f = fetch(w.client, CmdRequestObject(w.session, nothing.begin(), nothing.end()));
    EXPECT_EQ(f.reply_class(), "trel::ResponseFailed");
    expect_delivered(s, fetch(w.client, CmdRequestObject(w.session, xid, fetch_options())), {low, high}, xid);
}

TEST_F(FetchRequests, AReadFailureWhileRecordsGoOutClosesTheConnection)
{
    auto* x = new node("x");
    const obj_id xid = commit(x);
    const std::string marker = "unmistakable-start-of-the-big-payload";
    auto* big = new node(marker + std::string(100'000, 'b'));
    const obj_id bigid = commit(big);
    // The data file ends in the middle of the big record from now on.
    const std::size_t at = s.data_bytes().find(marker);
    ASSERT_NE(at, std::string::npos);
    std::filesystem::resize_file(s.data_file(), at + 20'000);

    // Alone, and behind another record (several records go out in blocks).
    for (const std::vector<obj_id>& ids : {std::vector<obj_id>{bigid}, std::vector<obj_id>{xid, bigid}}) {
        wire_session w(s.port);
        CmdRequestObject request(w.session, ids.front(), fetch_options());
        request.ids() = ids;
        const auto reply = w.client.exchange(request);
        ASSERT_NE(dynamic_cast<const ResponseObject*>(reply.get()), nullptr) << looptest::class_of(reply.get());
        EXPECT_TRUE(w.client.closed_by_server()) << ids.size();
    }
    // The client library raises instead of waiting, and its next request
    // goes out on a new connection and reads in step.
    auto reader = s.login();
    obj_ref target(&node::kmv_class, nullptr);
    EXPECT_ANY_THROW(reader->request(target, bigid));
    obj_ref again(&node::kmv_class, nullptr);
    const obj_ref got = reader->request(again, xid);
    ASSERT_NE(got.ptr(), nullptr);
    EXPECT_EQ(static_cast<const node*>(got.ptr())->payload, "x");
}

} // namespace fetch_requests_test
} // namespace fetchtest
