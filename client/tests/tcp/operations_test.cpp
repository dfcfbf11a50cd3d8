// The operations of the TCP client against a scripted server: what each
// request carries, what is taken from its reply, and the figures of the last
// operation.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/db_property.h"
#include "catalogue/fetch_options.h"
#include "catalogue/name_types.h"
#include "client/client_errors.h"
#include "client/tests/tcp/scripted_answers.h"
#include "client/tests/tcp/tcp_support.h"
#include "protocol/objects/CmdFetchObjects.h"
#include "protocol/queues/CmdQueuePushObject.h"
#include "protocol/objects/CmdRequestObject.h"
#include "protocol/queries/CmdSelectObjects.h"
#include "protocol/objects/CmdUpdateObjects.h"
#include "protocol/classes/ResponseClassDesc.h"
#include "protocol/queries/ResponseCount.h"
#include "protocol/ResponseFailed.h"
#include "protocol/indices/ResponseIndices.h"
#include "protocol/objects/ResponseObject.h"
#include "protocol/session/ResponsePeerDetails.h"
#include "protocol/admin/ResponseProperty.h"
#include "protocol/queues/ResponseQueue.h"
#include "protocol/queues/ResponseQueueOpen.h"
#include "protocol/queries/ResponseSelect.h"
#include "protocol/queries/ResponseSelectId.h"
#include "protocol/queries/ResponseSelectMeta.h"
#include "protocol/ResponseSuccess.h"
#include "query/Count.h"
#include "query/SelectAll.h"
#include "rfx/runtime/internalized_instance.h"
#include "server/types/index_desc.h"
#include "server/types/object_meta_data.h"

namespace clienttest {
namespace operations_test {

using trel::obj_id;
using trel::obj_ref;

// Shared by the replies of these tests. It has static storage, so lambdas without a capture can
// use it too.
const trel::ref<trel::DBSession> the_session = scripted_server::session();

// The server announces 5 ids and hands them out as 2, 2 and 1, with 3, 1 and 0 left. The client
// must go on fetching until the rest is 0 and keep the total of 5.
TEST(Selection, IdsArePagedWithFetchUntilNothingIsLeft)
{
    const std::vector<obj_id> all{obj_id(1), obj_id(2), obj_id(3), obj_id(4), obj_id(5)};
    answers a;
    a.add("trel::CmdSelectObjects", [&] {
        return scripted_answer::send(new trel::ResponseSelectId(the_session, {all[0], all[1]}, 5, 3));
    });
    a.add("trel::CmdFetchObjects", [&] {
        return scripted_answer::send(new trel::ResponseSelectId(the_session, {all[2], all[3]}, 5, 1));
    });
    a.add("trel::CmdFetchObjects",
          [&] { return scripted_answer::send(new trel::ResponseSelectId(the_session, {all[4]}, 5, 0)); });
    scripted_server server(a.script());
    remote_client c;
    c.connect(server);

    std::vector<obj_id> ids;
    std::vector<obj_id> got;
    // select() returns the size of this batch, 2, while last_query_size() below gives the total of
    // 5.
    EXPECT_EQ(c.client.select(vector_ref(ids), new trel::SelectAll(trel::cls_id("app::A"), 100, 0),
                              trel::fetch_options(2)),
              2u);
    got.insert(got.end(), ids.begin(), ids.end());
    EXPECT_EQ(c.client.last_query_size(), 5u);
    while (c.client.last_query_has_more()) {
        // Emptied before each fetch, so that got receives every id once.
        ids.clear();
        c.client.fetch(vector_ref(ids), trel::fetch_options(2));
        got.insert(got.end(), ids.begin(), ids.end());
    }
    EXPECT_EQ(got, all);
    EXPECT_EQ(c.client.last_query_unfetched(), 0u);

    const auto sent = sent_after_handshake(server);
    ASSERT_EQ(sent.size(), 3u);
    const auto& select = sent[0].as<trel::CmdSelectObjects>();
    EXPECT_EQ(select.return_type(), trel::ReturnType::ObjectId());
    EXPECT_NE(dynamic_cast<const trel::SelectAll*>(select.expression()), nullptr);
    // A fetch has to repeat the return type of its select, here ids, because it is a request of
    // its own.
    for (std::size_t i = 1; i < sent.size(); ++i)
        EXPECT_EQ(sent[i].as<trel::CmdFetchObjects>().return_type(), trel::ReturnType::ObjectId());
}

// The element type of the vector decides what is asked for: part pointers ask for Object, generic
// instances for ExtNode and metadata for Meta. The script answers in the same order, so the three
// selects must keep it.
TEST(Selection, TheReturnTypeFollowsTheItemsOfTheTarget)
{
    const obj_id id1(0x101);
    const obj_id id2(0x102);
    part one(11);
    part two(22);
    // Gives the batch an inner pointer, to check that it is turned into a pointer between the
    // objects the client creates.
    one.next = &two;
    const std::string records = scripted_server::records({{ref_of(&one), id1}, {ref_of(&two), id2}});
    // Used for two answers, so the same records are read once into objects of the model and once
    // as generic instances. It refers to records, which must live as long as the server.
    const auto objects = [&] {
        auto* r = new trel::ResponseSelect(the_session, {id1, id2}, 2, 0);
        // The ids of the selected objects are set apart from the ids given to the constructor. In
        // this reply the two lists are the same.
        r->selected_objects({id1, id2});
        return scripted_answer::send(r, records);
    };
    answers a;
    a.add("trel::CmdSelectObjects", objects);
    a.add("trel::CmdSelectObjects", objects);
    a.add("trel::CmdSelectObjects", [&] {
        return scripted_answer::send(new trel::ResponseSelectMeta(
            the_session,
            {trel::object_meta_data(id1, trel::cls_id("clienttest::part"), 3, 3, {}, {}, {}, {}, 9, false, {id2})},
            1, 0));
    });
    scripted_server server(a.script());
    remote_client c;
    c.connect(server);

    // Pointers to a persistent class: the objects, read into the model.
    std::vector<part*> parts;
    EXPECT_EQ(c.client.select(vector_ref(parts), new trel::SelectAll(trel::cls_id("clienttest::part"), 10, 0),
                              trel::fetch_options()),
              2u);
    ASSERT_EQ(parts.size(), 2u);
    ASSERT_NE(parts[0], nullptr);
    EXPECT_EQ(parts[0]->value, 11);
    // The pointer leads to the second object of the client's batch, not to the local two that the
    // record was made from.
    EXPECT_EQ(parts[0]->next, parts[1]);
    // The object in the vector and the one in the model are the same instance, found under the id
    // it was sent with.
    EXPECT_EQ(c.model.find(id2).ptr(), parts[1]);

    // Generic instances: every record as it came.
    std::vector<trel::internalized_instance> instances;
    EXPECT_EQ(c.client.select(vector_ref(instances), new trel::SelectAll(trel::cls_id("clienttest::part"), 10, 0),
                              trel::fetch_options()),
              2u);
    ASSERT_EQ(instances.size(), 2u);
    // An instance carries the id of its record, so it can be matched without an object of class
    // part.
    EXPECT_EQ(instances[0].id(), id1);

    // Metadata.
    std::vector<trel::object_meta_data> metas;
    EXPECT_EQ(c.client.select(vector_ref(metas), new trel::SelectAll(trel::cls_id("clienttest::part"), 10, 0),
                              trel::fetch_options()),
              1u);
    ASSERT_EQ(metas.size(), 1u);

    const auto sent = sent_after_handshake(server);
    // One request per select: each reply leaves 0 to fetch.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].as<trel::CmdSelectObjects>().return_type(), trel::ReturnType::Object());
    EXPECT_EQ(sent[1].as<trel::CmdSelectObjects>().return_type(), trel::ReturnType::ExtNode());
    EXPECT_EQ(sent[2].as<trel::CmdSelectObjects>().return_type(), trel::ReturnType::Meta());
    // Every batch left the connection in step.
    EXPECT_EQ(server.connections(), 1);
}

// The batches of a select are read one after the other through the
// connection's reader: each batch's objects and pointers are its own, a
// batch that names an object read by an earlier one finds it in the model,
// and a point request after them reads as it would first.
TEST(Selection, BatchesReadOneAfterTheOtherKeepTheirObjectsApart)
{
    // Keeps ids and records together. The reply lambdas refer to them, so the batches must outlive
    // the server.
    struct batch {
        std::vector<obj_id> ids;
        std::string records;
    };
    // Five locals from which the records are made. p3 is sent twice, in batch two as 0x103 and in
    // batch three as 0x105, so that two objects with the value 3 must be kept apart.
    part p1(1), p2(2), p3(3), p4(4), p5(5);
    p1.next = &p2;
    // This link is only an id. The object 0x101 comes with the first batch, so the client has to
    // look it up in its model when it reads the second.
    p3.link = trel::ref<part>(obj_id(0x101));
    p4.next = &p3;
    // p4 points to p3, and within batch three p3 stands for 0x105. The pointer must therefore lead
    // to 0x105, although p3 was already sent as 0x103 in the batch before.
    const std::vector<batch> batches{
        {{obj_id(0x101), obj_id(0x102)}, scripted_server::records({{ref_of(&p1), obj_id(0x101)}, {ref_of(&p2), obj_id(0x102)}})},
        {{obj_id(0x103)}, scripted_server::records({{ref_of(&p3), obj_id(0x103)}})},
        {{obj_id(0x104), obj_id(0x105)}, scripted_server::records({{ref_of(&p4), obj_id(0x104)}, {ref_of(&p3), obj_id(0x105)}})},
    };
    answers a;
    // The index is captured by value, because the answer runs long after the loop has ended. The
    // rest is captured by reference.
    for (std::size_t i = 0; i < batches.size(); ++i)
        a.add(i == 0 ? "trel::CmdSelectObjects" : "trel::CmdFetchObjects", [&, i] {
            // Of 5 objects the batches deliver 2, 1 and 2, which leaves 3, 2 and 0.
            auto* r = new trel::ResponseSelect(the_session, std::vector<obj_id>(batches[i].ids), 5,
                                               i == 0 ? 3 : i == 1 ? 2 : 0);
            r->selected_objects(batches[i].ids);
            return scripted_answer::send(r, batches[i].records);
        });
    a.add("trel::CmdRequestObject", [&] {
        return scripted_answer::send(new trel::ResponseObject(the_session, {obj_id(0x106)}, obj_id(0x106)),
                                     scripted_server::records({{ref_of(&p5), obj_id(0x106)}}));
    });
    scripted_server server(a.script());
    remote_client c;
    c.connect(server);

    std::vector<part*> parts;
    std::vector<part*> all;
    c.client.select(vector_ref(parts), new trel::SelectAll(trel::cls_id("clienttest::part"), 10, 0),
                    trel::fetch_options());
    all.insert(all.end(), parts.begin(), parts.end());
    // parts holds one batch at a time, and all collects the objects in the order they came, so
    // all[i] belongs to id 0x101 + i.
    while (c.client.last_query_has_more()) {
        parts.clear();
        // Fatal, because a fetch that delivers nothing while more is announced could keep this
        // loop running for ever.
        ASSERT_GT(c.client.fetch(vector_ref(parts), trel::fetch_options()), 0u);
        all.insert(all.end(), parts.begin(), parts.end());
    }
    ASSERT_EQ(all.size(), 5u);
    // The checks below go through these pointers, so a null one ends the test here.
    for (const part* p : all)
        ASSERT_NE(p, nullptr);
    EXPECT_EQ(all[0]->value, 1);
    EXPECT_EQ(all[0]->next, all[1]);
    EXPECT_EQ(all[2]->value, 3);
    EXPECT_EQ(all[2]->link.ptr(), all[0]) << "a reference to an earlier batch finds its object";
    EXPECT_EQ(all[3]->value, 4);
    EXPECT_EQ(all[3]->next, all[4]) << "a pointer within the batch, not to the object of the earlier batch";
    // Equal values but different ids, so they must be two objects.
    EXPECT_NE(all[4], all[2]);
    EXPECT_EQ(all[4]->value, 3);
    // Reading a later batch must not replace or move what an earlier one put into the model.
    for (std::size_t i = 0; i < all.size(); ++i)
        EXPECT_EQ(c.model.find(obj_id(0x101 + i)).ptr(), all[i]) << i;

    // After three batches through the same reader, a single object must still be read correctly.
    // It has an id of its own, 0x106, so it cannot be found among the earlier objects.
    const obj_ref fetched = c.client.request(obj_id(0x106));
    ASSERT_NE(fetched.ptr(), nullptr);
    EXPECT_EQ(static_cast<part*>(fetched.ptr())->value, 5);
    EXPECT_EQ(server.connections(), 1);
}

// A plain failure to a batch of objects or instances is an empty batch:
// nothing is delivered and nothing is left to fetch. To ids, whose empty
// batch is an empty list, it stays a refusal.
TEST(Selection, AnEmptyBatchOfObjectsDeliversNothing)
{
    // The same refusal answers four requests. What the client makes of it depends on the target: 0
    // for objects and instances, an exception for ids.
    const auto failed = [] { return scripted_answer::send(new trel::ResponseFailed(the_session)); };
    answers a;
    // This first answer leaves 2 of 3 ids unfetched, so that the empty batch after it has figures
    // to clear.
    a.add("trel::CmdSelectObjects", [] {
        return scripted_answer::send(new trel::ResponseSelectId(the_session, {obj_id(1)}, 3, 2));
    });
    a.add("trel::CmdSelectObjects", failed);
    a.add("trel::CmdFetchObjects", failed);
    a.add("trel::CmdSelectObjects", failed);
    a.add("trel::CmdFetchObjects", failed);
    scripted_server server(a.script());
    remote_client c;
    c.connect(server);

    std::vector<obj_id> ids;
    c.client.select(vector_ref(ids), new trel::SelectAll(trel::cls_id("app::A"), 10, 0), trel::fetch_options(1));
    // Without this the later check that nothing more is left would prove nothing.
    ASSERT_TRUE(c.client.last_query_has_more());
    std::vector<part*> parts;
    EXPECT_EQ(c.client.select(vector_ref(parts), new trel::SelectAll(trel::cls_id("clienttest::part"), 10, 0),
                              trel::fetch_options()),
              0u);
    EXPECT_TRUE(parts.empty());
    // The rest goes from 2 to 0 and the size from 3 to 0: an empty batch replaces the figures of
    // the query before.
    EXPECT_FALSE(c.client.last_query_has_more());
    EXPECT_EQ(c.client.last_query_size(), 0u);
    EXPECT_EQ(c.client.fetch(vector_ref(parts), trel::fetch_options()), 0u);
    std::vector<trel::internalized_instance> instances;
    EXPECT_EQ(c.client.select(vector_ref(instances), new trel::SelectAll(trel::cls_id("clienttest::part"), 10, 0),
                              trel::fetch_options()),
              0u);
    EXPECT_TRUE(instances.empty());
    // A fetch into a vector of ids, so the refusal is raised and not read as the end of the
    // results.
    EXPECT_THROW(c.client.fetch(vector_ref(ids), trel::fetch_options()), trel::exception_request_refused);
    EXPECT_EQ(server.connections(), 1);
}

// The steps run on one client and build on each other: a row that leaves the figures alone expects
// those of the row before it. Changing the order of the rows changes what they must expect.
TEST(Figures, EachOperationResetsAndSetsItsOwn)
{
    part stored(5);
    const obj_id stored_id(0x500);
    answers a;
    a.add("trel::CmdSelectObjects", [] {
        return scripted_answer::send(new trel::ResponseSelectId(the_session, {obj_id(1), obj_id(2)}, 5, 3));
    });
    a.add("trel::CmdSelectObjects", [] { return scripted_answer::send(new trel::ResponseCount(the_session, 7)); });
    a.add("trel::CmdGetClassDesc",
          [] { return scripted_answer::send(new trel::ResponseClassDesc(the_session, {})); });
    a.add("trel::CmdRequestObject", [&] {
        return scripted_answer::send(new trel::ResponseObject(the_session, {stored_id}, stored_id),
                                     scripted_server::records({{ref_of(&stored), stored_id}}));
    });
    scripted_server server(a.script());
    remote_client c;
    c.connect(server);
    auto* x = new part(1);
    auto* y = new part(2);
    // Both objects get an id in the model now, because the commit step looks them up by
    // objectinfo().
    c.model.objectid(ref_of(x));
    c.model.objectid(ref_of(y));

    // A snapshot of the figures that can be compared as one value. The commit size is kept only as
    // above zero or not, since the number of bytes depends on how the objects are written.
    struct figures {
        std::uint64_t query_size, unfetched, commit_count, get_count;
        bool commit_size;
        bool operator==(const figures&) const = default;
    };
    // Reads the client each time it is called, so it has to be called after the step has run.
    const auto now = [&] {
        return figures{c.client.last_query_size(), c.client.last_query_unfetched(), c.client.last_commit_count(),
                       c.client.last_get_count(), c.client.last_commit_size() > 0};
    };
    // The name is for the trace, so that a failing comparison can be tied to its operation.
    struct step {
        const char* name;
        std::function<void()> run;
        figures after;
    };
    std::vector<obj_id> ids;
    // The select sets 5 and 3, and the next two rows keep them. The commit clears both and sets
    // its count to 2, the count puts its result of 7 in the query size and clears the commit
    // figures, and the request leaves all at zero.
    const std::vector<step> steps{
        {"select", [&] { c.client.select(vector_ref(ids), new trel::SelectAll(trel::cls_id("app::A"), 9, 0), {}); },
         {5, 3, 0, 0, false}},
        // Neither an index nor the class descriptions touch the figures.
        {"create index",
         [&] {
             c.client.create_index(trel::cls_id("app::A"), trel::field_name("app::A::x"), trel::index_type::btree,
                                   trel::option_set());
         },
         {5, 3, 0, 0, false}},
        {"class descriptions",
         [&] {
             std::vector<trel::ClassDescVersions> out;
             c.client.get_desc(out);
         },
         {5, 3, 0, 0, false}},
        {"commit", [&] { c.model.commit(std::vector<trel::obj_info*>{c.model.objectinfo(ref_of(x)), c.model.objectinfo(ref_of(y))}); },
         {0, 0, 2, 0, true}},
        {"count", [&] { c.client.execute(new trel::CountAll(trel::cls_id("app::A"))); }, {7, 0, 0, 0, false}},
        {"request", [&] { c.client.request(stored_id); }, {0, 0, 0, 0, false}},
    };
    for (const step& s : steps) {
        SCOPED_TRACE(s.name);
        s.run();
        EXPECT_TRUE(now() == s.after);
    }
    EXPECT_EQ(c.client.last_message(), "");
    // The request was made for its effect on the figures; this shows that its object also reached
    // the model.
    EXPECT_EQ(static_cast<part*>(c.model.find(stored_id))->value, 5);
}

// The list holds high, low and high again. The request must carry low and high once each, and the
// object returned is that of low although high was given first.
TEST(Requests, AListIsSentInAscendingOrderAndAnswersTheSmallest)
{
    part p1(1);
    part p2(2);
    const obj_id low(0x10);
    const obj_id high(0x20);
    answers a;
    // The last argument names the object that answers the request, here low, while the list before
    // it names all that are sent.
    a.add("trel::CmdRequestObject", [&] {
        return scripted_answer::send(new trel::ResponseObject(the_session, {low, high}, low),
                                     scripted_server::records({{ref_of(&p1), low}, {ref_of(&p2), high}}));
    });
    scripted_server server(a.script());
    remote_client c;
    c.connect(server);
    // Cached copies under those ids, given in descending order.
    auto* h = new part(0);
    auto* l = new part(0);
    // The ids are set by hand, so that the order of the ids is known and is the reverse of the
    // order given.
    c.model.setid(ref_of(h), high);
    c.model.setid(ref_of(l), low);
    const std::vector<const trel::obj_info*> infos{c.model.objectinfo(high), c.model.objectinfo(low),
                                                   c.model.objectinfo(high)};

    const obj_ref first = c.client.request(infos.cbegin(), infos.cend());
    // Compared with what the model holds under low after the reply, not with the pointer l from
    // before it.
    EXPECT_EQ(first.ptr(), c.model.find(low).ptr());
    const auto sent = sent_after_handshake(server);
    // Fatal, since the checks below index all three requests.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].as<trel::CmdRequestObject>().ids(), (std::vector<obj_id>{low, high}));
    // The status is exchanged again after a list.
    EXPECT_EQ(sent[1].cls, "trel::CmdPeerDetails");
    EXPECT_EQ(sent[2].cls, "trel::CmdObjectStatus");
}

// The range names 0x300, 0x200 and 0x300 again. Sent are 0x200 and 0x300, each once, with one
// record for each. The script has no answers of its own here, and its default lets the commit
// succeed.
TEST(Commits, ARangeSendsEachObjectOnceInAscendingOrder)
{
    answers plain;
    scripted_server server(plain.script());
    remote_client c;
    c.connect(server);
    auto* a = new part(1);
    auto* b = new part(2);
    // The first object gets the larger id, so sending in the given order would fail the check.
    c.model.setid(ref_of(a), obj_id(0x300));
    c.model.setid(ref_of(b), obj_id(0x200));
    const std::vector<trel::obj_info*> infos{c.model.objectinfo(ref_of(a)), c.model.objectinfo(ref_of(b)),
                                             c.model.objectinfo(ref_of(a))};
    c.client.commit(infos.cbegin(), infos.cend());

    // The class is recorded first, once for the connection.
    const auto sent = sent_after_handshake(server);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].cls, "trel::CmdDefineClass");
    EXPECT_EQ(sent[1].as<trel::CmdUpdateObjects>().ids(), (std::vector<obj_id>{obj_id(0x200), obj_id(0x300)}));
    // The records must match the ids in number: a repeated object adds neither an id nor a record.
    EXPECT_EQ(sent[1].trailing_records, 2);
    EXPECT_EQ(c.client.last_commit_count(), 2u);
    // The size counts the bytes of the object records that follow the command, not the command
    // itself.
    EXPECT_EQ(c.client.last_commit_size(), sent[1].trailing.size());
}

TEST(Commits, ASerializerGoesWithCommitsUntilTheServerTookOne)
{
    // A server that holds no serializers at first: the class's serializer
    // goes with commits until one is answered with success.
    const trel::srl_bin_reg none;
    answers a;
    // The server has to lack the serializer still when the second commit is made, so one answer
    // with an empty registry is not enough. The lambdas refer to none, which is declared first and
    // so outlives the server.
    for (int exchange = 0; exchange < 2; ++exchange) // connect, then the lists
        a.add("trel::CmdPeerDetails",
              [&] { return scripted_answer::send(new trel::ResponsePeerDetails(the_session, none)); });
    // Only the first commit is refused. The later ones find no answer left in the list and get the
    // default, which is a success.
    a.add("trel::CmdUpdateObjects", [] { return scripted_answer::send(new trel::ResponseFailed(the_session)); });
    scripted_server server(a.script());
    remote_client c;
    c.connect(server);
    // Each call commits a new object. objectid() comes first, since it gives the object the id
    // under which it is then committed.
    const auto commit_new = [&](int value) {
        auto* p = new part(value);
        c.model.objectid(ref_of(p));
        c.client.commit(c.model.objectinfo(ref_of(p)));
    };

    EXPECT_THROW(commit_new(1), trel::exception_request_refused);
    commit_new(2);
    commit_new(3);

    // A refused commit closes the connection: the next one logs in first.
    std::vector<received_request> sent;
    // The requests of the second login lie between the commits, so the commits are picked out by
    // class and not by position.
    for (const received_request& r : sent_after_handshake(server))
        if (r.cls == "trel::CmdUpdateObjects")
            sent.push_back(r);
    ASSERT_EQ(sent.size(), 3u);
    // The number of serializers sent with commit i, counted from 0. Over the three commits it has
    // to be 1, 1 and 0.
    const auto carried = [&](std::size_t i) { return sent[i].as<trel::CmdUpdateObjects>().serializers().size(); };
    EXPECT_EQ(carried(0), 1u) << "the server lacks it";
    EXPECT_EQ(carried(1), 1u) << "a refused commit proves nothing";
    EXPECT_EQ(carried(2), 0u) << "the server took it with the last commit";
}

// One queue is opened, read and written through the same reference. Each kind of request has one
// scripted answer, and the queue id 0x77 from the first must come back in the push.
TEST(Queues, OpenPopPeekAndPushTakeWhatTheServerAnswers)
{
    part queued(9);
    const obj_id queued_id(0x900);
    const trel::ref<trel::Queue> server_queue{obj_id(0x77)};
    answers a;
    a.add("trel::CmdQueueOpen", [&] {
        return scripted_answer::send(
            new trel::ResponseQueueOpen(the_session, trel::Queue::QueueStatus::status_good, server_queue));
    });
    // The pop is answered with an object and not with a queue status, so the status the caller
    // gets has to say by itself that the queue is neither closed nor failed.
    a.add("trel::CmdQueuePopObject", [&] {
        return scripted_answer::send(new trel::ResponseObject(the_session, {queued_id}, queued_id),
                                     scripted_server::records({{ref_of(&queued), queued_id}}));
    });
    a.add("trel::CmdQueuePeekObject", [] {
        return scripted_answer::send(new trel::ResponseQueue(the_session, trel::Queue::QueueStatus(true, false)));
    });
    a.add("trel::CmdQueuePushObject", [] {
        return scripted_answer::send(new trel::ResponseQueue(the_session, trel::Queue::QueueStatus::status_good));
    });
    scripted_server server(a.script());
    remote_client c;
    c.connect(server);

    // Empty until queue_open() fills it with the id from the server's answer. The calls below need
    // that id.
    trel::ref<trel::Queue> q;
    EXPECT_TRUE(c.client.queue_open(q, trel::queue_id("jobs")).closed() == false);
    EXPECT_EQ(q.object_id(), obj_id(0x77));

    obj_ref popped;
    // The object comes back through the first argument and the state of the queue as the return
    // value, so both have to be checked.
    const trel::Queue::QueueStatus pop = c.client.queue_pop(popped, q);
    EXPECT_FALSE(pop.closed());
    EXPECT_FALSE(pop.failed());
    // Fatal, because the next line reads the value through this pointer.
    ASSERT_NE(popped.ptr(), nullptr);
    EXPECT_EQ(static_cast<part*>(popped)->value, 9);

    // A closed queue answers its status and leaves the reference.
    obj_ref peeked = popped;
    EXPECT_TRUE(c.client.queue_peek(peeked, q).closed());
    EXPECT_EQ(peeked.ptr(), popped.ptr());

    auto* fresh = new part(3);
    c.model.objectid(ref_of(fresh));
    // Pushed through the model and not directly through the client, with the object registered the
    // line before.
    EXPECT_FALSE(c.model.queue_push(q, c.model.objectinfo(ref_of(fresh))).failed());
    const auto sent = sent_after_handshake(server);
    // The push is taken as the last request, so it does not matter whether a class definition went
    // out before it.
    const auto& push = sent.back().as<trel::CmdQueuePushObject>();
    EXPECT_EQ(push.queue().object_id(), obj_id(0x77));
    EXPECT_EQ(push.objects_to_queue(), std::vector<obj_id>{c.model.objectid(ref_of(fresh))});
    EXPECT_EQ(sent.back().trailing_records, 1);
    // A push stores the object it queues, so it counts in the commit figures.
    EXPECT_EQ(c.client.last_commit_count(), 1u);
}

// Both replies hold a structure made by the server side, and the caller must get it with its
// contents. The replies do not look at the request, so the pattern and the property asked for are
// not checked.
TEST(Listings, TheIndexListingAndPropertiesAreHandedToTheCaller)
{
    answers a;
    a.add("trel::CmdListIndices", [] {
        // The index type is handed to the listing and the listing to the reply. The test deletes
        // neither of them.
        auto* listing = new trel::indices();
        auto* type = new trel::type_index();
        type->describe(trel::cls_id("app::A"), "a.tix", trel::index_type::btree, trel::index_status());
        listing->add(type);
        return scripted_answer::send(new trel::ResponseIndices(the_session, listing));
    });
    a.add("trel::CmdGetDatabaseProperty", [] {
        // Ownership moves into the reply with std::move, so stats must not be used after that.
        auto stats = std::make_unique<trel::db_stats>();
        stats->total_object_count = 42;
        return scripted_answer::send(new trel::ResponseProperty(the_session, trel::db_property_key(1), std::move(stats)));
    });
    scripted_server server(a.script());
    remote_client c;
    c.connect(server);

    const trel::indices* listing = c.model.indices("app::.*");
    ASSERT_NE(listing, nullptr);
    // Fatal, because the next line dereferences begin(), which needs at least one entry.
    ASSERT_EQ(std::distance(listing->begin(), listing->end()), 1);
    EXPECT_EQ((*listing->begin())->type(), trel::cls_id("app::A"));

    const auto stats = c.model.db_stats();
    ASSERT_NE(stats, nullptr);
    // 42 is the number set in the scripted reply, so it shows that the contents arrived and not
    // just an empty structure.
    EXPECT_EQ(stats->total_object_count, 42u);
}

} // namespace operations_test
} // namespace clienttest
