// The programming interface over the TCP client against a scripted server:
// an application's session from connect to erase, index names, queue
// handles, and log receivers.

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "catalogue/fetch_options.h"
#include "catalogue/name_types.h"
#include "catalogue/option.h"
#include "client/odb.h"
#include "client/queue.h"
#include "client/tests/tcp/scripted_answers.h"
#include "protocol/classes/CmdDefineClass.h"
#include "protocol/indices/CmdDeleteFieldIndex.h"
#include "protocol/objects/CmdDeleteObjects.h"
#include "protocol/indices/CmdModifyFieldIndex.h"
#include "protocol/queues/CmdQueueClose.h"
#include "protocol/queues/CmdQueueOpen.h"
#include "protocol/queues/CmdQueuePopObject.h"
#include "protocol/queues/CmdQueuePushObject.h"
#include "protocol/indices/CmdRebuildFieldIndex.h"
#include "protocol/queries/CmdSelectObjects.h"
#include "protocol/objects/CmdUpdateObjects.h"
#include "protocol/queries/ResponseCount.h"
#include "protocol/objects/ResponseObject.h"
#include "protocol/queues/ResponseQueue.h"
#include "protocol/queues/ResponseQueueOpen.h"
#include "protocol/queries/ResponseSelectId.h"
#include "query/Count.h"
#include "query/Select.h"
#include "query/SelectAll.h"

namespace clienttest {
namespace odb_test {

using trel::obj_id;
using trel::obj_ref;

// The replies in these tests name the session that the scripted handshake uses. At namespace scope
// the reply lambdas can use it without a capture.
const trel::ref<trel::DBSession> the_session = scripted_server::session();

// An odb connected to the scripted server as ann on shop; the objects of
// its model are freed at the end.
struct connected_odb {
    // The odb connects while it is constructed, so the server has to be running already. Tests
    // declare the server first, which also makes it outlive the odb.
    explicit connected_odb(const scripted_server& server)
        : db("127.0.0.1", int(server.port()), trel::database_name("shop"), trel::user_id("ann"),
             trel::password("secret"))
    {
    }
    // Runs before the member db is destroyed, while the model can still be reached. Tests
    // therefore do not delete the objects they commit or receive.
    ~connected_odb() { db.free_all(); }
    trel::odb db;
};

// Reduces the requests to their class names, so a test can compare the whole sequence in one
// assertion.
std::vector<std::string> classes_after_handshake(const scripted_server& server)
{
    std::vector<std::string> out;
    for (const received_request& r : sent_after_handshake(server))
        out.push_back(r.cls);
    return out;
}

// Answers for one class are used in the order they were added: the three for CmdSelectObjects
// serve count(), select() and the count given as text. The class definition and the commit have no
// answer of their own here and get the script's default.
TEST(Odb, AnApplicationDefinesCommitsCountsSelectsWithPagingAndErases)
{
    const std::vector<obj_id> stored{obj_id(0x11), obj_id(0x12), obj_id(0x13)};
    answers a;
    a.add("trel::CmdSelectObjects", [] { return scripted_answer::send(new trel::ResponseCount(the_session, 3)); });
    // Two ids of a total of 3, with 1 left to fetch. The fetch answer below keeps the total and
    // brings the rest to 0, which ends the paging loop.
    a.add("trel::CmdSelectObjects", [&] {
        return scripted_answer::send(new trel::ResponseSelectId(the_session, {stored[0], stored[1]}, 3, 1));
    });
    a.add("trel::CmdFetchObjects",
          [&] { return scripted_answer::send(new trel::ResponseSelectId(the_session, {stored[2]}, 3, 0)); });
    a.add("trel::CmdSelectObjects", [] { return scripted_answer::send(new trel::ResponseCount(the_session, 7)); });
    a.add("trel::CmdDeleteObjects", [] { return scripted_answer::send(new trel::ResponseCount(the_session, 2)); });
    scripted_server server(a.script());
    connected_odb c(server);
    EXPECT_TRUE(c.db.is_connected());
    EXPECT_EQ(c.db.database_name().text(), "shop");

    // Defining the class first means that the commit does not send the definition again: the
    // expected list holds a single CmdDefineClass.
    c.db.define(part::kmv_class);
    auto* root = new part(1);
    // Only the root is passed to commit(), yet two objects are counted, because the commit also
    // takes the new object that next points to.
    root->next = new part(2);
    c.db.commit(ref_of(root));
    EXPECT_EQ(c.db.last_commit_count(), 2u);
    EXPECT_EQ(c.db.count("clienttest::part"), 3u);

    std::vector<obj_id> page;
    std::vector<obj_id> all;
    EXPECT_EQ(c.db.select(vector_ref(page), new trel::SelectAll(trel::cls_id("clienttest::part"), 100, 0),
                          trel::fetch_options(2)),
              2u);
    all = page;
    EXPECT_TRUE(c.db.last_query_has_more());
    // The total of 3 does not change while paging, so the loop goes by what is left. It runs once
    // here: all starts with 0x11 and 0x12 and the fetch adds 0x13.
    while (c.db.last_query_has_more()) {
        // Emptied first, so that the insert below adds only ids of the new batch.
        page.clear();
        c.db.fetch(vector_ref(page), trel::fetch_options(2));
        all.insert(all.end(), page.begin(), page.end());
    }
    EXPECT_EQ(all, stored);
    // This is the total the server reported, not the size of the last batch, which was 1.
    EXPECT_EQ(c.db.last_query_count(), 3u);

    // Query texts: a count answers the count, a selection with nothing to
    // fill sends nothing, an erase answers the objects deleted.
    EXPECT_EQ(c.db.query(obj_ref(), "count<clienttest::part>()", trel::fetch_options()), 7u);
    // The target is an empty reference, so there is nowhere to put results. The expected list
    // below shows no request for this call.
    EXPECT_EQ(c.db.query(obj_ref(), "select<clienttest::part>()", trel::fetch_options()), 0u);
    EXPECT_EQ(c.db.query(obj_ref(), "erase<clienttest::part>()", trel::fetch_options()), 2u);

    const auto sent = sent_after_handshake(server);
    // In order these are define, commit, count, select, fetch, the count as text and the erase as
    // text.
    const std::vector<std::string> expected{
        "trel::CmdDefineClass",  "trel::CmdUpdateObjects", "trel::CmdSelectObjects", "trel::CmdSelectObjects",
        "trel::CmdFetchObjects", "trel::CmdSelectObjects", "trel::CmdDeleteObjects"};
    // Fatal, because the checks below index into sent up to 6 and read each request as the class
    // at that place.
    ASSERT_EQ(classes_after_handshake(server), expected);
    EXPECT_EQ(sent[0].as<trel::CmdDefineClass>().class_id(), part::kmv_class.clsid());
    EXPECT_EQ(sent[1].as<trel::CmdUpdateObjects>().ids().size(), 2u);
    EXPECT_EQ(sent[1].trailing_records, 2);
    // A count travels as a CmdSelectObjects, and only its expression tells it from a selection.
    // The cast gives null for another expression, hence the fatal check before it is used.
    const auto* count = dynamic_cast<const trel::CountAll*>(sent[2].as<trel::CmdSelectObjects>().expression());
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count->clsid(), trel::cls_id("clienttest::part"));
    const auto* erase = dynamic_cast<const trel::EraseAll*>(sent[6].as<trel::CmdDeleteObjects>().expression());
    ASSERT_NE(erase, nullptr);
    EXPECT_EQ(erase->clsid(), trel::cls_id("clienttest::part"));
}

// Each of the three index calls runs with the bare name and with the qualified one. Both must send
// clienttest::part::value: the class is put before value, and is not put a second time before a
// name that has it.
TEST(Odb, IndexCallsNameTheFieldQualifiedWithItsClassOnce)
{
    const trel::cls_id cls("clienttest::part");
    const trel::field_name qualified("clienttest::part::value");
    // A row pairs the call with a reader for its request, since each request class has its own
    // field(). The lambdas capture nothing, so they convert to plain function pointers.
    struct call {
        const char* request;
        void (*run)(trel::odb&, const trel::cls_id&, const trel::field_name&);
        trel::field_name (*field)(const received_request&);
    };
    const call calls[] = {
        {"trel::CmdDeleteFieldIndex",
         [](trel::odb& db, const trel::cls_id& c, const trel::field_name& f) { db.delete_index(c, f); },
         [](const received_request& r) { return r.as<trel::CmdDeleteFieldIndex>().field(); }},
        {"trel::CmdRebuildFieldIndex",
         [](trel::odb& db, const trel::cls_id& c, const trel::field_name& f) { db.rebuild_index(c, f); },
         [](const received_request& r) { return r.as<trel::CmdRebuildFieldIndex>().field(); }},
        {"trel::CmdModifyFieldIndex",
         [](trel::odb& db, const trel::cls_id& c, const trel::field_name& f) {
             db.modify_index(c, f, trel::option_set());
         },
         [](const received_request& r) { return r.as<trel::CmdModifyFieldIndex>().field(); }},
    };
    for (const call& k : calls)
        for (const trel::field_name& given : {trel::field_name("value"), qualified}) {
            SCOPED_TRACE(std::string(k.request) + " of " + given.text());
            answers a;
            // A new server for each combination, so the requests after the handshake are those of
            // this one call.
            scripted_server server(a.script());
            connected_odb c(server);
            k.run(c.db, cls, given);
            const auto sent = sent_after_handshake(server);
            // Exactly one request: an index call does not send a class definition along with it.
            ASSERT_EQ(sent.size(), 1u);
            ASSERT_EQ(sent[0].cls, k.request);
            EXPECT_EQ(k.field(sent[0]).text(), qualified.text());
        }
}

TEST(Odb, QueueHandlesOpenOnceAndCopiesFollowTheQueueTheyCopy)
{
    // The two queues get different ids, so the id in a request shows which queue a handle really
    // stands for.
    const trel::ref<trel::Queue> jobs_queue{obj_id(0x77)};
    const trel::ref<trel::Queue> mail_queue{obj_id(0x78)};
    // Used only to produce the record in the pop reply. The client builds its own object from that
    // record.
    part queued(9);
    const obj_id queued_id(0x900);
    answers a;
    // The open answers do not look at the queue name, so jobs must be opened before mail for the
    // ids to match.
    a.add("trel::CmdQueueOpen", [&] {
        return scripted_answer::send(
            new trel::ResponseQueueOpen(the_session, trel::Queue::QueueStatus::status_good, jobs_queue));
    });
    a.add("trel::CmdQueueOpen", [&] {
        return scripted_answer::send(
            new trel::ResponseQueueOpen(the_session, trel::Queue::QueueStatus::status_good, mail_queue));
    });
    a.add("trel::CmdQueuePopObject", [&] {
        return scripted_answer::send(new trel::ResponseObject(the_session, {queued_id}, queued_id),
                                     scripted_server::records({{ref_of(&queued), queued_id}}));
    });
    a.add("trel::CmdQueueClose", [] {
        return scripted_answer::send(new trel::ResponseQueue(the_session, trel::Queue::QueueStatus(true, false)));
    });
    a.add("trel::CmdQueuePeekObject", [] {
        return scripted_answer::send(new trel::ResponseQueue(the_session, trel::Queue::QueueStatus(true, false)));
    });
    for (int i = 0; i < 2; ++i)
        a.add("trel::CmdQueuePushObject", [] {
            return scripted_answer::send(new trel::ResponseQueue(the_session, trel::Queue::QueueStatus::status_good));
        });
    scripted_server server(a.script());
    connected_odb c(server);

    trel::queue& jobs = c.db.queue(trel::queue_id("jobs"));
    // The same name gives the same handle, compared by address, and no second CmdQueueOpen is sent
    // for it.
    EXPECT_EQ(&c.db.queue(trel::queue_id("jobs")), &jobs);
    trel::queue& mail = c.db.queue(trel::queue_id("mail"));
    EXPECT_NE(&mail, &jobs);
    EXPECT_TRUE(jobs.good());

    auto* item = new part(5);
    trel::queue copy(jobs);
    copy.push(ref_of(item));
    // Starts as a handle for mail, so that the push after the assignment proves the change: it
    // must go to 0x77 and not to 0x78.
    trel::queue reassigned(mail);
    reassigned = jobs;
    reassigned.push(ref_of(item));

    obj_ref popped;
    copy.pop(popped);
    ASSERT_NE(popped.ptr(), nullptr);
    EXPECT_EQ(static_cast<part*>(popped)->value, 9);

    jobs.close();
    EXPECT_TRUE(jobs.closed());
    EXPECT_FALSE(jobs.good());
    // The copy keeps the status it was last told.
    EXPECT_TRUE(copy.good());
    // Starts out equal to popped, so a peek that cleared or replaced the reference would show.
    obj_ref peeked = popped;
    copy.peek(peeked);
    // The copy learns of the closing from the answer to its own peek, not from jobs.close().
    EXPECT_TRUE(copy.closed());
    EXPECT_EQ(peeked.ptr(), popped.ptr());

    const auto sent = sent_after_handshake(server);
    // The first push records the class of the object it commits.
    const std::vector<std::string> expected{
        "trel::CmdQueueOpen",       "trel::CmdQueueOpen",       "trel::CmdDefineClass",
        "trel::CmdQueuePushObject", "trel::CmdQueuePushObject", "trel::CmdQueuePopObject",
        "trel::CmdQueueClose",      "trel::CmdQueuePeekObject"};
    ASSERT_EQ(classes_after_handshake(server), expected);
    EXPECT_EQ(sent[0].as<trel::CmdQueueOpen>().queue(), trel::queue_id("jobs"));
    EXPECT_EQ(sent[1].as<trel::CmdQueueOpen>().queue(), trel::queue_id("mail"));
    // Requests 3 and 4 are the pushes through the copy and through the reassigned handle, and both
    // name the jobs queue.
    EXPECT_EQ(sent[3].as<trel::CmdQueuePushObject>().queue().object_id(), obj_id(0x77));
    EXPECT_EQ(sent[4].as<trel::CmdQueuePushObject>().queue().object_id(), obj_id(0x77));
    EXPECT_EQ(sent[5].as<trel::CmdQueuePopObject>().queue().object_id(), obj_id(0x77));
    EXPECT_EQ(sent[6].as<trel::CmdQueueClose>().queue().object_id(), obj_id(0x77));
}

// Counts what it receives per category.
struct counting_sink : trel::log_sink {
    // Entries are kept whole as category|message in order of arrival, for example info|first, so a
    // test can check the order as well as the number.
    std::vector<std::string> received;
    void log(long, const std::string& category, const std::string& message) override
    {
        received.push_back(category + "|" + message);
    }
};

// Sinks are attached through static functions, not to one odb. The log is given a pointer to a
// local variable, so the sink must be removed before the test returns.
TEST(OdbLogs, ASinkAddedTwiceGetsEachEntryOnceUntilRemoved)
{
    counting_sink sink, stranger;
    trel::odb::add_log(&sink);
    trel::odb::add_log(&sink);
    trel::Log::info(trel::LogEntry("first"));
    trel::Log::error(trel::LogEntry("second"));
    // A sink never added: nothing changes for the attached one.
    trel::odb::remove_log(&stranger);
    trel::Log::info(trel::LogEntry("third"));
    // One removal is enough although the sink was added twice: the fourth entry must not arrive.
    trel::odb::remove_log(&sink);
    trel::Log::info(trel::LogEntry("fourth"));

    // Keeps only the entries written by this test, since others may reach the sink while it is
    // attached. The fourth is let through on purpose, so that its arrival would fail the
    // comparison.
    const auto mine = [](const std::vector<std::string>& lines) {
        std::vector<std::string> out;
        for (const std::string& l : lines)
            if (l == "info|first" || l == "error|second" || l == "info|third" || l == "info|fourth")
                out.push_back(l);
        return out;
    };
    EXPECT_EQ(mine(sink.received), (std::vector<std::string>{"info|first", "error|second", "info|third"}));
    EXPECT_TRUE(stranger.received.empty());
}

} // namespace odb_test
} // namespace clienttest
