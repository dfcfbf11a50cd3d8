// Queue requests through the command loop over loopback TCP: opening,
// pushing, popping in order, a pop that waits for a push or a close from
// another connection, peeking, closing, references that name a queue only
// on the connection that received them; and the index requests over the
// same loop, with the right to change indices.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "error/server_exceptions.h"
#include "protocol/indices/CmdCreateFieldIndex.h"
#include "protocol/indices/CmdDeleteFieldIndex.h"
#include "protocol/indices/CmdListIndices.h"
#include "protocol/indices/CmdModifyFieldIndex.h"
#include "protocol/indices/CmdRebuildAllIndices.h"
#include "protocol/indices/CmdRebuildFieldIndex.h"
#include "protocol/queues/CmdQueueClose.h"
#include "protocol/queues/CmdQueueOpen.h"
#include "protocol/queues/CmdQueuePeekObject.h"
#include "protocol/queues/CmdQueuePopObject.h"
#include "protocol/session/CmdInterruptCommand.h"
#include "protocol/session/CmdLogin.h"
#include "protocol/ResponseFailed.h"
#include "protocol/ResponseFailedException.h"
#include "protocol/objects/ResponseObject.h"
#include "protocol/queues/ResponseQueue.h"
#include "protocol/queues/ResponseQueueOpen.h"
#include "index/TypeIndex.h"
#include "server/tests/queue_loop_test_support.h"

namespace queuetest {
namespace queue_requests_test {

using namespace trel;
using namespace std::chrono_literals;
using looptest::class_of;

// The database with stored items and the server in front of it; a writer
// client of the database prepares the records of pushes.
struct queue_fixture {
    odbtest::user_db shop;
    ObjectDB& db = shop.open();
    odbtest::client writer{db};
    running_db_server server{db};
};

// The reply's class, with the text of an exception it carries.
std::string described(const ResponseSessionBase* reply)
{
    std::string text = class_of(reply);
    if (const auto* failure = dynamic_cast<const ResponseFailedException*>(reply)) {
        try {
            failure->rethrow();
        } catch (const std::exception& e) {
            text += std::string(": ") + typeid(e).name() + " " + e.what();
        }
    }
    return text;
}

obj_id opened(queue_client& c, const std::string& name, bool* closed = nullptr)
{
    const auto reply = c.exchange(CmdQueueOpen(c.session, queue_id(name)));
    const auto* open = dynamic_cast<const ResponseQueueOpen*>(reply.get());
    if (!open) {
        ADD_FAILURE() << "open answered " << class_of(reply.get());
        return obj_id::null();
    }
    if (closed)
        *closed = open->status().closed();
    return open->queue().object_id();
}

std::unique_ptr<ResponseSessionBase> push(queue_fixture& f, queue_client& c, const obj_id& queue,
                                          const std::vector<int>& values, std::vector<obj_id>& ids)
{
    if (!c.send_bytes(push_bytes(f.writer, c.session, queue, values, ids)))
        return nullptr;
    return c.receive();
}

// The popped or peeked id and the value of its object as the reply's records
// brought it; "<reply class>" when the reply was no object reply.
std::string taken(queue_client& c, const ResponseSessionBase* reply)
{
    const auto* object = dynamic_cast<const ResponseObject*>(reply);
    if (!object)
        return "<" + described(reply) + ">";
    const obj_ref r = c.objects.find(object->object_id());
    const auto* it = r.cls() && r.cls()->clsid().text() == "odbtest::item" ? static_cast<odbtest::item*>(r.ptr())
                                                                            : nullptr;
    if (object->ids().empty() || object->ids().front() != object->object_id())
        return "<object not listed first>";
    return it ? std::to_string(it->value) : "<no record>";
}

bool carries_unknown_objects(const ResponseSessionBase* reply)
{
    const auto* failure = dynamic_cast<const ResponseFailedException*>(reply);
    if (!failure)
        return false;
    try {
        failure->rethrow();
    } catch (const exception_unknown_objects&) {
        return true;
    } catch (...) {
    }
    return false;
}

bool is_closed_status(const ResponseSessionBase* reply)
{
    const auto* q = dynamic_cast<const ResponseQueue*>(reply);
    return q && !dynamic_cast<const ResponseQueueOpen*>(reply) && q->status().closed();
}

TEST(QueueRequests, PushedObjectsArePoppedInOrderWithTheirRecords)
{
    queue_fixture f;
    queue_client c(f.server.port);
    const obj_id q = opened(c, "jobs");
    std::vector<obj_id> ids;
    const auto pushed = push(f, c, q, {10, 20, 30}, ids);
    ASSERT_EQ(described(pushed.get()), "trel::ResponseQueue");
    EXPECT_TRUE(static_cast<const ResponseQueue&>(*pushed).status().good());
    for (int expected : {10, 20, 30}) {
        const auto popped = c.exchange(CmdQueuePopObject(c.session, ref<Queue>(q)));
        EXPECT_EQ(taken(c, popped.get()), std::to_string(expected));
    }
}

TEST(QueueRequests, PeekLeavesTheFrontAndAnEmptyQueueFailsAtOnce)
{
    queue_fixture f;
    queue_client c(f.server.port);
    const obj_id q = opened(c, "jobs");
    EXPECT_TRUE(carries_unknown_objects(c.exchange(CmdQueuePeekObject(c.session, ref<Queue>(q))).get()));
    std::vector<obj_id> ids;
    ASSERT_EQ(class_of(push(f, c, q, {1, 2}, ids).get()), "trel::ResponseQueue");
    EXPECT_EQ(taken(c, c.exchange(CmdQueuePeekObject(c.session, ref<Queue>(q))).get()), "1");
    EXPECT_EQ(taken(c, c.exchange(CmdQueuePeekObject(c.session, ref<Queue>(q))).get()), "1");
    EXPECT_EQ(taken(c, c.exchange(CmdQueuePopObject(c.session, ref<Queue>(q))).get()), "1");
    EXPECT_EQ(taken(c, c.exchange(CmdQueuePeekObject(c.session, ref<Queue>(q))).get()), "2");
    // An empty push changes nothing and answers the status.
    const auto empty = push(f, c, q, {}, ids);
    ASSERT_EQ(class_of(empty.get()), "trel::ResponseQueue");
    EXPECT_TRUE(static_cast<const ResponseQueue&>(*empty).status().good());
}

TEST(QueueRequests, APopWaitsForAPushFromAnotherConnectionAndReadsTheNewObject)
{
    queue_fixture f;
    queue_client waiting(f.server.port);
    queue_client pusher(f.server.port);
    const obj_id at_waiting = opened(waiting, "jobs");
    const obj_id at_pusher = opened(pusher, "jobs");
    ASSERT_TRUE(waiting.send(CmdQueuePopObject(waiting.session, ref<Queue>(at_waiting))));
    EXPECT_FALSE(waiting.reply_within(300ms));
    // The object is committed while the pop waits, after the snapshot the
    // pop took when it began.
    std::vector<obj_id> ids;
    ASSERT_EQ(class_of(push(f, pusher, at_pusher, {77}, ids).get()), "trel::ResponseQueue");
    ASSERT_TRUE(waiting.reply_within(20s));
    EXPECT_EQ(taken(waiting, waiting.receive().get()), "77");
}

TEST(QueueRequests, AWaitingPopEndsWhenAnotherConnectionClosesTheQueue)
{
    queue_fixture f;
    queue_client waiting(f.server.port);
    queue_client closer(f.server.port);
    const obj_id at_waiting = opened(waiting, "jobs");
    const obj_id at_closer = opened(closer, "jobs");
    ASSERT_TRUE(waiting.send(CmdQueuePopObject(waiting.session, ref<Queue>(at_waiting))));
    EXPECT_FALSE(waiting.reply_within(300ms));
    EXPECT_TRUE(is_closed_status(closer.exchange(CmdQueueClose(closer.session, ref<Queue>(at_closer))).get()));
    ASSERT_TRUE(waiting.reply_within(20s));
    EXPECT_TRUE(carries_unknown_objects(waiting.receive().get()));

    // Closed for good: pops, peeks, pushes and a second close answer the
    // status, and opening the name again finds the same closed queue.
    EXPECT_TRUE(is_closed_status(waiting.exchange(CmdQueuePopObject(waiting.session, ref<Queue>(at_waiting))).get()));
    EXPECT_TRUE(is_closed_status(waiting.exchange(CmdQueuePeekObject(waiting.session, ref<Queue>(at_waiting))).get()));
    EXPECT_TRUE(is_closed_status(waiting.exchange(CmdQueueClose(waiting.session, ref<Queue>(at_waiting))).get()));
    std::vector<obj_id> ids;
    EXPECT_TRUE(is_closed_status(push(f, waiting, at_waiting, {5}, ids).get()));
    // The pushed object was committed all the same.
    EXPECT_NE(f.writer.fetch(ids.front()), nullptr);
    bool closed = false;
    EXPECT_EQ(opened(waiting, "jobs", &closed), at_waiting);
    EXPECT_TRUE(closed);
}

// A pop that waits holds a thread of the server: it ends, as every long
// request does, when its client interrupts it or goes away.
TEST(QueueRequests, AWaitingPopEndsWhenInterruptedOrWhenItsPeerGoes)
{
    enum class ending { interrupt, peer_stops_sending, peer_closes };
    for (const ending e : {ending::interrupt, ending::peer_stops_sending, ending::peer_closes}) {
        SCOPED_TRACE(int(e));
        queue_fixture f;
        auto waiting = std::make_unique<queue_client>(f.server.port);
        const obj_id q = opened(*waiting, "jobs");
        ASSERT_TRUE(waiting->send(CmdQueuePopObject(waiting->session, ref<Queue>(q))));
        EXPECT_FALSE(waiting->reply_within(300ms));
        switch (e) {
        case ending::interrupt: {
            looptest::raw_client side(f.server.port);
            ASSERT_EQ(class_of(side.exchange(CmdLogin(waiting->session, user_id("alice"), password("secret"))).get()),
                      "trel::ResponseSuccess");
            EXPECT_EQ(class_of(side.exchange(CmdInterruptCommand(waiting->session)).get()), "trel::ResponseInterrupted");
            ASSERT_TRUE(waiting->reply_within(20s));
            EXPECT_NE(described(waiting->receive().get()).find("exception_operation_cancelled"), std::string::npos);
            // The connection goes on.
            EXPECT_TRUE(carries_unknown_objects(
                waiting->exchange(CmdQueuePeekObject(waiting->session, ref<Queue>(q))).get()));
            break;
        }
        case ending::peer_stops_sending:
            waiting->stop_sending();
            EXPECT_TRUE(waiting->closed_by_server(20s));
            break;
        case ending::peer_closes:
            waiting.reset();
            break;
        }
        const std::size_t left = e == ending::interrupt ? 1 : 0;
        EXPECT_TRUE(looptest::wait_for([&] { return f.server.server->connection_count() == left; }, 20s));
    }
}

TEST(QueueRequests, AReferenceNamesAQueueOnlyOnTheConnectionThatReceivedIt)
{
    queue_fixture f;
    queue_client a(f.server.port);
    queue_client b(f.server.port);
    const obj_id at_a = opened(a, "jobs");
    EXPECT_EQ(opened(a, "jobs"), at_a);
    const obj_id at_b = opened(b, "jobs");
    EXPECT_NE(at_a, at_b);
    const obj_id other_at_a = opened(a, "other");
    EXPECT_NE(other_at_a, at_a);

    // Both ids name one queue.
    std::vector<obj_id> ids;
    ASSERT_EQ(class_of(push(f, a, at_a, {3}, ids).get()), "trel::ResponseQueue");
    EXPECT_EQ(taken(b, b.exchange(CmdQueuePeekObject(b.session, ref<Queue>(at_b))).get()), "3");

    // Ids this connection was not handed: another connection's, the null
    // id, one never handed out, and the id of the connection's own session,
    // which its object model does hold.
    struct forged {
        const char* what;
        obj_id id;
    };
    for (const forged& r : {forged{"another connection's", at_b}, forged{"null", obj_id::null()},
                            forged{"never handed out", obj_id(0x7777777)}, forged{"the session's", a.session.object_id()}}) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(class_of(a.exchange(CmdQueuePopObject(a.session, ref<Queue>(r.id))).get()), "trel::ResponseFailed");
        EXPECT_EQ(class_of(a.exchange(CmdQueuePeekObject(a.session, ref<Queue>(r.id))).get()), "trel::ResponseFailed");
        EXPECT_EQ(class_of(a.exchange(CmdQueueClose(a.session, ref<Queue>(r.id))).get()), "trel::ResponseFailed");
        EXPECT_EQ(class_of(push(f, a, r.id, {4}, ids).get()), "trel::ResponseFailed");
    }
    // Nothing was taken, queued or closed.
    EXPECT_EQ(taken(a, a.exchange(CmdQueuePopObject(a.session, ref<Queue>(at_a))).get()), "3");
    ASSERT_TRUE(a.send(CmdQueuePopObject(a.session, ref<Queue>(at_a))));
    EXPECT_FALSE(a.reply_within(200ms));
    EXPECT_TRUE(is_closed_status(b.exchange(CmdQueueClose(b.session, ref<Queue>(at_b))).get()));
    EXPECT_TRUE(carries_unknown_objects(a.receive().get()));
}

// The stop cuts a push off while its records are still arriving: the push
// is not answered with the reading failure the cut made (which a client
// would take for the server's answer): the connection just ends.
TEST(QueueRequests, APushCutShortByTheStopEndsItsConnectionUnanswered)
{
    queue_fixture f;
    queue_client a(f.server.port);
    const obj_id at = opened(a, "jobs");
    std::vector<obj_id> ids;
    const std::string bytes = queuetest::push_bytes(f.writer, a.session, at, {1, 2, 3}, ids);
    ASSERT_TRUE(a.send_bytes(bytes.substr(0, bytes.size() - 10)));
    // The server reads the request and waits for the rest of its records.
    std::this_thread::sleep_for(300ms);
    std::thread stop([&] { f.server.server->shut_down(); });
    EXPECT_EQ(described(a.receive().get()), "none");
    stop.join();
    EXPECT_EQ(f.db.open_queue(queue_id("jobs")), nullptr) << "the database is shut down";
}

TEST(QueueRequests, QueueRequestsNeedALoggedInConnectedSession)
{
    queue_fixture f;
    looptest::raw_client c(f.server.port);
    const auto made = c.exchange(CmdCreateSession());
    ASSERT_NE(made, nullptr);
    const ref<DBSession> s = looptest::named(*made);
    EXPECT_EQ(class_of(c.exchange(CmdQueueOpen(s, queue_id("jobs"))).get()), "trel::ResponseFailed");
    EXPECT_EQ(class_of(c.exchange(CmdQueuePopObject(s, ref<Queue>(obj_id(0x100)))).get()), "trel::ResponseFailed");
}

TEST(QueueRequests, ChangingIndicesNeedsTheDatabasesGroupOrTheAdministrator)
{
    queue_fixture f;
    std::vector<odbtest::item*> objects{new odbtest::item(1), new odbtest::item(2)};
    f.writer.remote_commit(objects);
    // alice is in no group of the database.
    queue_client alice(f.server.port);
    // Refused with its reason.
    const auto refused =
        alice.exchange(CmdCreateFieldIndex(alice.session, cls_id("odbtest::item"), field_name("value"), option_set()));
    const auto* failure = dynamic_cast<const ResponseFailedException*>(refused.get());
    ASSERT_NE(failure, nullptr) << class_of(refused.get());
    EXPECT_NE(dynamic_cast<const exception_serverauth_failed*>(failure->carried()), nullptr);
    EXPECT_EQ(f.db.type_index(cls_id("odbtest::item"))->field_indices().size(), 0u);
    queue_client root(f.server.port, "root", "toor");
    EXPECT_EQ(class_of(root.exchange(CmdCreateFieldIndex(root.session, cls_id("odbtest::item"), field_name("value"),
                                                         option_set()))
                           .get()),
              "trel::ResponseSuccess");
    EXPECT_EQ(f.db.type_index(cls_id("odbtest::item"))->field_indices().size(), 1u);
}

TEST(QueueRequests, IndexRequestsRunOverTheLoopInEitherForm)
{
    queue_fixture f;
    std::vector<odbtest::item*> objects{new odbtest::item(1), new odbtest::item(2)};
    f.writer.remote_commit(objects);
    queue_client root(f.server.port, "root", "toor");
    const ref<DBSession> s = root.session;
    const cls_id item("odbtest::item");
    option_set cache;
    cache.add(option("cache_size", 3));
    struct step {
        std::unique_ptr<Cmd> request;
        std::string answer;
    };
    std::vector<step> steps;
    const auto add = [&steps](Cmd* request, const std::string& answer) {
        steps.push_back({std::unique_ptr<Cmd>(request), answer});
    };
    add(new CmdCreateFieldIndex(s, item, field_name("value"), cache), "trel::ResponseSuccess");
    add(new CmdCreateFieldIndex(s, item, field_name("value"), cache), "trel::ResponseFailedException");
    add(new CmdModifyFieldIndex(s, item, field_name("value"), cache), "trel::ResponseSuccess");
    add(new CmdModifyFieldIndex(s, std::string(".*value"), cache), "trel::ResponseSuccess");
    add(new CmdRebuildFieldIndex(s, item, field_name("value")), "trel::ResponseSuccess");
    add(new CmdRebuildFieldIndex(s, std::string(".*value")), "trel::ResponseSuccess");
    add(new CmdListIndices(s, "odbtest::item"), "trel::ResponseIndices");
    add(new CmdRebuildAllIndices(s), "trel::ResponseSuccess");
    add(new CmdDeleteFieldIndex(s, std::string("(")), "trel::ResponseFailedException");
    add(new CmdDeleteFieldIndex(s, item, field_name("value")), "trel::ResponseSuccess");
    add(new CmdDeleteFieldIndex(s, item, field_name("value")), "trel::ResponseFailedException");
    add(new CmdDeleteFieldIndex(s, std::string(".*value")), "trel::ResponseSuccess");
    for (const step& st : steps)
        EXPECT_EQ(class_of(root.exchange(*st.request).get()), st.answer)
            << Cmd::kmv_class.get_concrete_type(st.request.get()).clsid().text();
    EXPECT_EQ(f.db.type_index(item)->field_indices().size(), 0u);
}

} // namespace queue_requests_test
} // namespace queuetest
