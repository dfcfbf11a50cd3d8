// The object model of a connection over the turns of its command loop: the
// ids that request and reply graphs carry, how "_session" references
// resolve, and what a turn leaves behind.

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "rfx/objects/default_object_model.h"
#include "rfx/objects/object_list.h"
#include "srl/bin/srl_bin.h"
#include "srl/srl_exceptions.h"
#include "database/CommandObjectModel.h"
#include "server/types/DBSession.h"

namespace trel::testkit {

// A request as the loop reads one: the session it names and a part it owns.
struct turn_part {
    static inline cls<turn_part> kmv_class{"trel::testkit::turn_part"};
    static void kmv_class_init(cls<turn_part>& c) { c.member(&turn_part::_text, "_text"); }
    virtual ~turn_part() = default;
    std::string _text;
};

struct turn_request {
    static inline cls<turn_request> kmv_class{"trel::testkit::turn_request"};
    static void kmv_class_init(cls<turn_request>& c)
    {
        c.member(&turn_request::_session, "_session");
        c.member(&turn_request::_value, "_value");
        c.member(&turn_request::_part, "_part");
    }
    virtual ~turn_request() { delete _part; }
    ref<DBSession> _session;
    std::int32_t _value = 0;
    turn_part* _part = nullptr;
};

namespace command_object_model_test {

// The bytes a client sends: a request naming the session id, with a part
// (under the given id, else under one the client made).
std::string request_bytes(const obj_id& session, std::int32_t value, const std::string& text = "part",
                          const obj_id& part_id = obj_id::null())
{
    turn_request r;
    r._session = ref<DBSession>(session);
    r._value = value;
    r._part = new turn_part();
    r._part->_text = text;
    default_object_model client;
    if (part_id != obj_id::null())
        object_list::instance().set_objectid(obj_ref(turn_part::kmv_class, r._part), part_id);
    srl_bin out(client);
    std::ostringstream os;
    out.externalize_graph(os, turn_request::kmv_class, &r);
    // The writer's ids came from the process-wide list; the objects go now.
    object_list::instance().remove_r(obj_ref(turn_request::kmv_class, &r), 2);
    return os.str();
}

std::unique_ptr<turn_request> read_request(srl_bin& in, const std::string& bytes)
{
    std::istringstream is(bytes);
    void* read = nullptr;
    in.internalize_graph(is, turn_request::kmv_class, &read);
    return std::unique_ptr<turn_request>(static_cast<turn_request*>(read));
}

// A connection's model with its session registered, as binding leaves it.
struct bound_model {
    bound_model() { model.set_objectid(obj_ref(DBSession::kmv_class, &session), session_id); }
    // The loop's release step: the request and what it points to leave the list.
    void release(turn_request* r) { model.objects().remove_r(obj_ref(turn_request::kmv_class, r), 2); }

    DBSession session;
    obj_id session_id{0x5e5510000000001ULL};
    CommandObjectModel model;
};

TEST(CommandObjectModel, SessionReferenceResolvesToTheBoundSessionOnly)
{
    struct naming_case {
        const char* name;
        obj_id named;
        bool resolves;
    };
    bound_model b;
    const naming_case cases[] = {
        {"the bound session", b.session_id, true},
        {"another session's id", obj_id(0x5e5510000000002ULL), false},
        {"the null id", obj_id::null(), false},
    };
    srl_bin in(b.model);
    for (const naming_case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = read_request(in, request_bytes(c.named, 7));
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->_value, 7);
        EXPECT_EQ(r->_session.object_id(), c.named);
        EXPECT_EQ(r->_session.ptr_t(), c.resolves ? &b.session : nullptr);
        b.release(r.get());
        in.reset();
    }
    // Between turns the list holds the session alone.
    EXPECT_EQ(b.model.objects().size(), 1u);
}

// Ids are made in each process on its own, so an object of a request may
// arrive under the id the server gave the session. Whether the session was
// bound before that request or in its turn, the session keeps its id: the
// request's "_session" and the next turn's resolve to it.
TEST(CommandObjectModel, AnObjectReadUnderTheSessionsIdDoesNotTakeItsPlace)
{
    for (const bool bound_first : {true, false}) {
        SCOPED_TRACE(bound_first ? "session bound before the request" : "session bound in the request's turn");
        DBSession session;
        const obj_id id(0x5e5510000000003ULL);
        CommandObjectModel model;
        const auto bind = [&] { model.set_objectid(obj_ref(DBSession::kmv_class, &session), id); };
        if (bound_first)
            bind();
        srl_bin in(model);
        // The request that makes the session names none.
        auto clash = read_request(in, request_bytes(bound_first ? id : obj_id::null(), 1, "clash", id));
        ASSERT_NE(clash, nullptr);
        if (!bound_first)
            bind();
        if (bound_first) {
            EXPECT_EQ(clash->_session.ptr_t(), &session);
        }
        EXPECT_EQ(clash->_part->_text, "clash");
        EXPECT_EQ(model.find(id).ptr(), &session);
        model.objects().remove_r(obj_ref(turn_request::kmv_class, clash.get()), 2);
        in.reset();
        model.reset();

        auto next = read_request(in, request_bytes(id, 2));
        ASSERT_NE(next, nullptr);
        EXPECT_EQ(next->_session.ptr_t(), &session);
        model.objects().remove_r(obj_ref(turn_request::kmv_class, next.get()), 2);
        EXPECT_EQ(model.objects().size(), 1u);
    }
}

TEST(CommandObjectModel, PostReadSetIsKeptUntilTheTurnEnds)
{
    bound_model b;
    srl_bin in(b.model);
    auto first = read_request(in, request_bytes(b.session_id, 1));
    ASSERT_NE(first, nullptr);
    // The read has handled both objects; they stay handled for the turn.
    EXPECT_FALSE(b.model.post_intl(first.get()));
    EXPECT_FALSE(b.model.post_intl(first->_part));
    b.model.internalize_complete();
    EXPECT_FALSE(b.model.post_intl(first.get()));

    b.release(first.get());
    in.reset();
    // A new turn: the same addresses count as new.
    EXPECT_TRUE(b.model.post_intl(first.get()));
    EXPECT_FALSE(b.model.post_intl(first.get()));
    b.model.reset();

    auto second = read_request(in, request_bytes(b.session_id, 2));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->_session.ptr_t(), &b.session);
    b.release(second.get());
}

TEST(CommandObjectModel, FirstObjectReadUnderAnIdIsTheOneReferencesGet)
{
    bound_model b;
    turn_part a, c;
    const obj_id id(0x77);
    object_meta meta(id, obj_version());
    b.model.internalized(obj_ref(turn_part::kmv_class, &a), meta);
    b.model.internalized(obj_ref(turn_part::kmv_class, &c), meta);
    // A null object changes nothing.
    b.model.internalized(obj_ref(), object_meta(obj_id(0x78), obj_version()));

    ref<turn_part> named(id);
    b.model.internalized_ref(named, turn_part::kmv_class, id);
    b.model.resolve_ptrs();
    EXPECT_EQ(named.ptr_n(), &a);
    EXPECT_EQ(b.model.find(id).ptr(), &a);
    EXPECT_EQ(b.model.find(obj_id(0x78)).ptr(), nullptr);
    b.model.objects().remove(obj_ref(turn_part::kmv_class, &a));
    b.model.objects().remove(obj_ref(turn_part::kmv_class, &c));
}

TEST(CommandObjectModel, UnknownIdsResolveToNothing)
{
    bound_model b;
    const obj_id unknown(0xabc);
    EXPECT_EQ(b.model.find(unknown).ptr(), nullptr);
    EXPECT_EQ(b.model.objectinfo(unknown), nullptr);
    turn_part mine;
    obj_ref expected(turn_part::kmv_class, &mine);
    const obj_ref answered = b.model.request(expected, unknown);
    EXPECT_EQ(answered, obj_ref(turn_part::kmv_class, &mine));
    EXPECT_EQ(expected, obj_ref(turn_part::kmv_class, &mine));

    // A known id is handed over in the given reference too.
    obj_ref asked(DBSession::kmv_class, nullptr);
    EXPECT_EQ(b.model.request(asked, b.session_id).ptr(), &b.session);
    EXPECT_EQ(asked.ptr(), &b.session);
}

TEST(CommandObjectModel, ReplyObjectsGetIdsThatHoldForTheTurn)
{
    bound_model b;
    turn_part x, y;
    const obj_ref rx(turn_part::kmv_class, &x), ry(turn_part::kmv_class, &y);
    const object_meta* first = b.model.do_externalize(rx);
    const obj_id x_id = first->id();
    EXPECT_NE(x_id, obj_id::null());
    EXPECT_NE(x_id, obj_id::na());
    EXPECT_EQ(first->version(), obj_version());
    EXPECT_EQ(first->serializer_id(), srl_id());
    EXPECT_TRUE(first->referred().empty());
    EXPECT_EQ(b.model.do_externalize(rx)->id(), x_id);
    EXPECT_EQ(b.model.objectid(rx), x_id);
    EXPECT_NE(b.model.do_externalize(ry)->id(), x_id);
    // The session is written under its own id.
    EXPECT_EQ(b.model.do_externalize(obj_ref(DBSession::kmv_class, &b.session))->id(), b.session_id);
    // Its own header, not one shared with other models.
    CommandObjectModel other;
    EXPECT_NE(other.do_externalize(rx), b.model.do_externalize(rx));
    other.objects().remove(rx);
    b.model.objects().remove(rx);
    b.model.objects().remove(ry);
}

TEST(CommandObjectModel, FailedReadLeavesNoRecordOfWhatItDestroyed)
{
    bound_model b;
    const std::string whole = request_bytes(b.session_id, 5, std::string(64, 'x'));
    srl_bin in(b.model);
    // Cut inside the second record.
    EXPECT_THROW(read_request(in, whole.substr(0, whole.size() - 20)), exception_kmv_base);
    in.reset();
    EXPECT_EQ(b.model.objects().size(), 1u);

    // The next turn reads as if nothing had happened.
    auto r = read_request(in, whole);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->_part->_text, std::string(64, 'x'));
    b.release(r.get());
    EXPECT_EQ(b.model.objects().size(), 1u);
}

TEST(CommandObjectModel, RecordFreedThroughAReferenceLeavesTheList)
{
    bound_model b;
    ref<DBClient> client(new DBClient());
    client.set_model(&b.model);
    const obj_id id = client.object_id();
    ASSERT_EQ(b.model.find(id).ptr(), client.ptr_n());
    ref<DBClient> copy = client;
    client.free();
    EXPECT_EQ(b.model.find(id).ptr(), nullptr);
    EXPECT_EQ(b.model.objectinfo(id), nullptr);
    EXPECT_EQ(copy.ptr_n(), nullptr);
    EXPECT_EQ(b.model.objects().size(), 1u);
}

} // namespace command_object_model_test
} // namespace trel::testkit
