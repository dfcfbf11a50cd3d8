// Select, fetch, count and erase by query through the command loop of a
// real database server over loopback TCP: the batches a selection is paged
// in, the containers the client library fills, counts, refusals, and
// deletion in one transaction.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "error/Log.h"
#include "error/LogEntry.h"
#include "error/LogOutput.h"
#include "error/client_exceptions.h"
#include "error/server_exceptions.h"
#include "protocol/session/CmdCreateSession.h"
#include "protocol/objects/CmdDeleteBase.h"
#include "protocol/objects/CmdDeleteObjects.h"
#include "protocol/objects/CmdFetchObjects.h"
#include "protocol/objects/CmdRequestObject.h"
#include "protocol/queries/CmdSelectObjects.h"
#include "protocol/objects/CmdUpdateObjects.h"
#include "protocol/queries/ResponseCount.h"
#include "protocol/ResponseFailed.h"
#include "protocol/ResponseFailedException.h"
#include "protocol/queries/ResponseSelect.h"
#include "protocol/queries/ResponseSelectId.h"
#include "protocol/queries/ResponseSelectMeta.h"
#include "query/Count.h"
#include "query/SelectAll.h"
#include "rfx/runtime/internalized_instance.h"
#include "srl/bin/nodes/srl_bin_node_class.h"
#include "srl/bin/srl_bin_reg.h"
#include "server/tests/queue_loop_test_support.h"
#include "database/ObjectDB.h"
#include "protocol/session/CmdInterruptCommand.h"
#include "protocol/session/CmdLogin.h"
#include "server/requests/queries/select_batches.h"
#include "server/tests/select_requests_test_support.h"
#include "store/LockFreeIndex.h"
#include "server/types/object_meta_data.h"

namespace select_requests_test {

using selecttest::holder;
using selecttest::part;
using selecttest::parse_set;
using selecttest::special;
using trel::fetch_options;
using trel::obj_id;
using trel::ReturnType;

const trel::cls_id part_cls("selecttest::part");

trel::SetExpression* all_parts() { return new trel::SelectAll(part_cls, trel::SelectAll::no_limit, 0); }

// A wire client logged in as root and connected to "shop".
struct wire_client : queuetest::queue_client {
    explicit wire_client(long port) : queue_client(port, "root", "toor") {}

    std::unique_ptr<trel::ResponseSessionBase> select(ReturnType type, trel::SetExpression* e, std::uint32_t options)
    {
        return exchange(trel::CmdSelectObjects(session, type, e, fetch_options(options)));
    }
    std::unique_ptr<trel::ResponseSessionBase> fetch(ReturnType type, std::uint32_t options = 0)
    {
        return exchange(trel::CmdFetchObjects(session, type, fetch_options(options)));
    }
    std::unique_ptr<trel::ResponseSessionBase> count(trel::ValueExpression* e)
    {
        return exchange(trel::CmdSelectObjects(session, e));
    }
};

// The text the failure reply carries, or "" when it is no such reply.
std::string carried(const trel::ResponseSessionBase* reply)
{
    const auto* failed = dynamic_cast<const trel::ResponseFailedException*>(reply);
    if (!failed || !failed->carried())
        return "";
    const std::string text = failed->carried()->what();
    return text.empty() ? typeid(*failed->carried()).name() : text;
}
template <class E>
bool carries(const trel::ResponseSessionBase* reply)
{
    const auto* failed = dynamic_cast<const trel::ResponseFailedException*>(reply);
    return failed && dynamic_cast<const E*>(failed->carried());
}

bool is_plain_failure(const trel::ResponseSessionBase* reply)
{
    return looptest::class_of(reply) == "trel::ResponseFailed";
}

using SelectRequests = selecttest::shop_server;

// 25,000 matches paged with each kind of batch-size field: the batches, the
// ids left, the query size, and every id exactly once in the order of the
// selection; then an exhausted result answers with nothing.
TEST_F(SelectRequests, PagingCutsTheResultIntoBatchesByTheBatchSizeField)
{
    auto db = login();
    const std::vector<obj_id> stored = commit_parts_sorted(*db, 25000);

    struct batch_case {
        const char* name;
        std::uint32_t field;
        std::vector<std::uint64_t> batches;
    };
    const std::vector<batch_case> cases{
        {"database default", 0, {10000, 10000, 5000}},
        {"every id", fetch_options::all_results, {25000}},
        {"explicit size above the default", 20000, {20000, 5000}},
        {"default with the reference bit", fetch_options::with_references, {10000, 10000, 5000}},
    };
    wire_client c(port);
    for (const batch_case& bc : cases) {
        SCOPED_TRACE(bc.name);
        std::vector<obj_id> seen;
        std::uint64_t left = 25000;
        for (std::size_t i = 0; i < bc.batches.size(); ++i) {
            const auto reply = i == 0 ? c.select(ReturnType::ObjectId(), all_parts(), bc.field)
                                      : c.fetch(ReturnType::ObjectId(), bc.field);
            const auto* ids = dynamic_cast<const trel::ResponseSelectId*>(reply.get());
            ASSERT_NE(ids, nullptr) << looptest::class_of(reply.get());
            left -= bc.batches[i];
            EXPECT_EQ(ids->size(), bc.batches[i]) << i;
            EXPECT_EQ(ids->last_query_size(), 25000u) << i;
            EXPECT_EQ(ids->last_query_unfetched(), left) << i;
            seen.insert(seen.end(), ids->selected_objects().begin(), ids->selected_objects().end());
        }
        EXPECT_EQ(seen, stored);
        // Exhausted: ids are an empty batch, objects a refusal.
        const auto empty = c.fetch(ReturnType::ObjectId(), bc.field);
        const auto* none = dynamic_cast<const trel::ResponseSelectId*>(empty.get());
        ASSERT_NE(none, nullptr) << looptest::class_of(empty.get());
        EXPECT_EQ(none->size(), 0u);
        EXPECT_EQ(none->last_query_unfetched(), 0u);
        EXPECT_EQ(none->last_query_size(), 25000u);
        EXPECT_TRUE(is_plain_failure(c.fetch(ReturnType::Object(), bc.field).get()));
    }

    // A database whose reply limit is smaller pages by it, and bounds an
    // explicit size by its greatest reply.
    trel::ServerDefinition::QueryConstraints* limits = const_cast<trel::ServerDefinition::QueryConstraints*>(
        server->get_domdef(trel::database_name("shop"))->query_constraints());
    ASSERT_NE(limits, nullptr);
    limits->max_selectresponse_count = 7000;
    limits->max_selectresponse_size = 12000;
    for (const auto& [field, expected] : std::vector<std::pair<std::uint32_t, std::uint64_t>>{
             {0, 7000}, {fetch_options::all_results, 12000}, {20000, 12000}, {300, 300}}) {
        const auto reply = c.select(ReturnType::ObjectId(), all_parts(), field);
        const auto* ids = dynamic_cast<const trel::ResponseSelectId*>(reply.get());
        ASSERT_NE(ids, nullptr) << field;
        EXPECT_EQ(ids->size(), expected) << field;
        EXPECT_EQ(ids->last_query_unfetched(), 25000 - expected) << field;
    }
}

// A client may ask for the next batch before it has read the last one (to
// decode a batch while the server makes the next): requests sent back to
// back are answered in order, each batch once, records and all, and the
// connection stays in step.
TEST_F(SelectRequests, FetchesSentBeforeTheLastBatchWasReadAreAnsweredInOrder)
{
    auto db = login();
    const std::vector<obj_id> stored = commit_parts_sorted(*db, 25000);

    wire_client c(port);
    ASSERT_TRUE(c.send(trel::CmdSelectObjects(c.session, ReturnType::Object(), all_parts(), fetch_options())));
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(c.send(trel::CmdFetchObjects(c.session, ReturnType::Object(), fetch_options())));
    ASSERT_TRUE(c.send(trel::CmdFetchObjects(c.session, ReturnType::ObjectId(), fetch_options())));

    std::vector<obj_id> seen;
    std::uint64_t left = 25000;
    for (const std::uint64_t size : {10000u, 10000u, 5000u}) {
        const auto reply = c.receive();
        const auto* batch = dynamic_cast<const trel::ResponseSelect*>(reply.get());
        ASSERT_NE(batch, nullptr) << looptest::class_of(reply.get());
        left -= size;
        EXPECT_EQ(batch->size(), size);
        EXPECT_EQ(batch->ids(), batch->selected_objects());
        EXPECT_EQ(batch->last_query_unfetched(), left);
        seen.insert(seen.end(), batch->selected_objects().begin(), batch->selected_objects().end());
    }
    EXPECT_EQ(seen, stored);
    const auto empty = c.receive();
    const auto* none = dynamic_cast<const trel::ResponseSelectId*>(empty.get());
    ASSERT_NE(none, nullptr) << looptest::class_of(empty.get());
    EXPECT_EQ(none->size(), 0u);
    EXPECT_EQ(none->last_query_size(), 25000u);
}

// The trace lines that hold a text, from any thread. Made before the server
// starts and gone after it stopped: a category's outputs are not changed
// while threads log.
class trace_lines : public trel::LogOutput {
public:
    trace_lines() { trel::Log::trace.add_output(this); }
    ~trace_lines() override { trel::Log::trace.remove_output(this); }
    void output(const trel::LogEntry& e) override
    {
        const std::string line = e.to_string();
        std::lock_guard l(_m);
        _lines.push_back(line);
    }
    std::size_t holding(const std::string& text) const
    {
        std::lock_guard l(_m);
        return std::size_t(std::count_if(_lines.begin(), _lines.end(),
                                         [&](const std::string& line) { return line.find(text) != std::string::npos; }));
    }

private:
    mutable std::mutex _m;
    std::vector<std::string> _lines;
};

const std::string read_ahead_line = "Looked up the next batch ahead";
const std::string served_ahead_line = "answered from what was looked up ahead";
const std::string not_read_ahead_line = "Next batch not looked up ahead";

// A server that looks batches up ahead up to the given number of records.
class ReadAhead : public selecttest::shop_server, public ::testing::WithParamInterface<std::uint64_t> {
protected:
    void SetUp() override
    {
        limits.ahead_records = GetParam();
        shop_server::SetUp();
    }
    bool reads_ahead() const { return GetParam() == trel::connection_limits::default_ahead_records; }
    trace_lines lines;
    void reply_limit(std::uint64_t n)
    {
        const_cast<trel::ServerDefinition::QueryConstraints*>(
            server->get_domdef(trel::database_name("shop"))->query_constraints())
            ->max_selectresponse_count = n;
    }
};

INSTANTIATE_TEST_SUITE_P(Bounds, ReadAhead,
                         ::testing::Values(trel::connection_limits::default_ahead_records, std::uint64_t(0),
                                           std::uint64_t(64)),
                         [](const ::testing::TestParamInfo<std::uint64_t>& p) {
                             return p.param == 0 ? std::string("off")
                                                 : p.param == 64 ? std::string("below_one_batch") : std::string("on");
                         });

// A selection read whole in many batches gives every object once, in order,
// with the values the store holds when each batch is asked for: a batch
// looked up ahead before another session changed one of its objects is not
// given. Looking ahead, every batch but the first is answered with what was
// looked up while the client read the one before (one batch ahead, none past
// the last); bounded below one batch's records, or off, none is.
TEST_P(ReadAhead, EveryObjectComesOnceInOrderAndAChangeBetweenBatchesIsSeen)
{
    auto db = login();
    const std::vector<trel::obj_ref> parts = commit_parts(*db, 0, 6000);
    std::map<obj_id, trel::obj_ref> by_id;
    for (const trel::obj_ref& p : parts)
        by_id.emplace(db->objectid(p), p);
    reply_limit(500);
    const trel::obj_ref changed = std::next(by_id.begin(), 2000)->second;

    auto pager = login();
    std::vector<part*> batch;
    const trel::obj_ref target(trel::cls_reg::get_cls_base<std::vector<part*>>(), &batch);
    std::vector<obj_id> seen;
    std::vector<int> values;
    std::size_t batches = 0;
    auto take = [&] {
        for (part* p : batch) {
            seen.push_back(pager->objectid(trel::obj_ref(part::kmv_class, p)));
            values.push_back(p->value);
        }
        ++batches;
        batch.clear();
    };
    ASSERT_EQ(pager->query(target, "select<selecttest::part>()", 0), 500u);
    take();
    while (pager->last_query_has_more() && batches < 20) {
        if (batches == 4) {
            // The fifth batch was looked up ahead before the change.
            if (reads_ahead()) {
                ASSERT_TRUE(looptest::wait_for([&] { return lines.holding(read_ahead_line) == 4; }));
            }
            static_cast<part*>(changed.ptr())->value = -1;
            db->updated(changed);
            db->commit(changed);
        }
        ASSERT_EQ(pager->fetch(target, 0), 500u) << batches;
        take();
    }
    EXPECT_EQ(batches, 12u);
    std::vector<obj_id> ids;
    std::vector<int> expected;
    for (const auto& [id, object] : by_id) {
        ids.push_back(id);
        expected.push_back(static_cast<part*>(object.ptr())->value);
    }
    EXPECT_EQ(seen, ids);
    EXPECT_EQ(values, expected);
    EXPECT_EQ(values[2000], -1);

    // Nothing is looked up past the last batch: the turn that would look it
    // up is over once the next request is answered.
    EXPECT_EQ(pager->count("selecttest::part"), 6000u);
    if (reads_ahead()) {
        EXPECT_EQ(lines.holding(read_ahead_line), 11u);
        EXPECT_EQ(lines.holding(served_ahead_line), 10u);
        EXPECT_EQ(lines.holding(not_read_ahead_line), 0u);
    } else {
        EXPECT_EQ(lines.holding(read_ahead_line), 0u);
        EXPECT_EQ(lines.holding(served_ahead_line), 0u);
        EXPECT_EQ(lines.holding(not_read_ahead_line), GetParam() == 0 ? 0u : 11u);
    }
}

// After the first batch of a selection (the second looked up ahead), the client
// does something else: the connection stays in step, and what comes next
// is what it would have been without reading ahead.
TEST_P(ReadAhead, ASelectionLeftAfterOneBatchLeavesTheConnectionInStep)
{
    auto db = login();
    const std::vector<obj_id> stored = commit_parts_sorted(*db, 2000);
    const auto slice = [&](std::size_t from, std::size_t n) {
        return std::vector<obj_id>(stored.begin() + std::ptrdiff_t(from), stored.begin() + std::ptrdiff_t(from + n));
    };
    const auto objects = [](const trel::ResponseSessionBase* r) {
        const auto* b = dynamic_cast<const trel::ResponseSelect*>(r);
        return b ? b->selected_objects() : std::vector<obj_id>{obj_id(0)};
    };
    const auto ids = [](const trel::ResponseSessionBase* r) {
        const auto* b = dynamic_cast<const trel::ResponseSelectId*>(r);
        return b ? b->selected_objects() : std::vector<obj_id>{obj_id(0)};
    };

    struct left_case {
        const char* name;
        // Does something else, then asks for a batch and checks it.
        std::function<void(wire_client&)> then;
    };
    const std::vector<left_case> cases{
        {"an object by id, then the next batch",
         [&](wire_client& c) {
             const auto one = c.exchange(trel::CmdRequestObject(c.session, stored[3], fetch_options()));
             EXPECT_EQ(looptest::class_of(one.get()), "trel::ResponseObject");
             EXPECT_EQ(objects(c.fetch(ReturnType::Object(), 500).get()), slice(500, 500));
         }},
        {"the next batch as ids, then as objects",
         [&](wire_client& c) {
             EXPECT_EQ(ids(c.fetch(ReturnType::ObjectId(), 500).get()), slice(500, 500));
             EXPECT_EQ(objects(c.fetch(ReturnType::Object(), 500).get()), slice(1000, 500));
         }},
        {"the next batch in another size",
         [&](wire_client& c) { EXPECT_EQ(objects(c.fetch(ReturnType::Object(), 100).get()), slice(500, 100)); }},
        {"the next batch with what it refers to",
         [&](wire_client& c) {
             EXPECT_EQ(objects(c.fetch(ReturnType::Object(), 500 | fetch_options::with_references).get()),
                       slice(500, 500));
         }},
        {"a count, which ends the selection",
         [&](wire_client& c) {
             const auto n = c.count(new trel::CountAll(part_cls));
             ASSERT_NE(dynamic_cast<const trel::ResponseCount*>(n.get()), nullptr);
             EXPECT_TRUE(is_plain_failure(c.fetch(ReturnType::Object(), 500).get()));
         }},
        {"a new selection",
         [&](wire_client& c) {
             EXPECT_EQ(objects(c.select(ReturnType::Object(), all_parts(), 300).get()), slice(0, 300));
             EXPECT_EQ(objects(c.fetch(ReturnType::Object(), 300).get()), slice(300, 300));
         }},
        {"an interrupt from a side connection, then the next batch",
         [&](wire_client& c) {
             looptest::raw_client side(port);
             ASSERT_EQ(looptest::class_of(
                           side.exchange(trel::CmdLogin(c.session, trel::user_id("root"), trel::password("toor")))
                               .get()),
                       "trel::ResponseSuccess");
             EXPECT_EQ(looptest::class_of(side.exchange(trel::CmdInterruptCommand(c.session)).get()),
                       "trel::ResponseInterrupted");
             EXPECT_EQ(objects(c.fetch(ReturnType::Object(), 500).get()), slice(500, 500));
         }},
    };
    for (const left_case& lc : cases) {
        SCOPED_TRACE(lc.name);
        wire_client c(port);
        ASSERT_EQ(objects(c.select(ReturnType::Object(), all_parts(), 500).get()), slice(0, 500));
        lc.then(c);
        // In step: the next exchange gets its own reply.
        const auto n = c.count(new trel::CountAll(part_cls));
        const auto* counted = dynamic_cast<const trel::ResponseCount*>(n.get());
        ASSERT_NE(counted, nullptr) << looptest::class_of(n.get());
        EXPECT_EQ(counted->count(), 2000u);
    }
}

// An object of the second batch is deleted by another session after the
// first batch went out (and the second was looked up ahead): the fetch of
// the second batch passes over it and answers the batch's other objects,
// at the snapshot it reads (not what was looked up before the delete), and
// the connection goes on.
TEST_P(ReadAhead, AnObjectDeletedBeforeItsBatchIsAskedForIsPassedOver)
{
    auto db = login();
    const std::vector<trel::obj_ref> parts = commit_parts(*db, 0, 1000);
    std::map<obj_id, int> by_id;
    for (const trel::obj_ref& p : parts)
        by_id.emplace(db->objectid(p), static_cast<part*>(p.ptr())->value);
    const auto [gone_id, gone_value] = *std::next(by_id.begin(), 700);

    wire_client c(port);
    const auto first = c.select(ReturnType::Object(), all_parts(), 500);
    const auto* batch = dynamic_cast<const trel::ResponseSelect*>(first.get());
    ASSERT_NE(batch, nullptr) << looptest::class_of(first.get());
    std::set<obj_id> expected;
    for (const auto& [id, value] : by_id)
        expected.insert(id);
    for (const obj_id& id : batch->selected_objects())
        expected.erase(id);
    if (reads_ahead()) {
        ASSERT_TRUE(looptest::wait_for([&] { return lines.holding(read_ahead_line) == 1; }));
    }
    EXPECT_EQ(db->query(trel::obj_ref(), "erase<selecttest::part>(eq(value, " + std::to_string(gone_value) + "))", 0),
              1u);
    ASSERT_EQ(expected.erase(gone_id), 1u) << "the erased object was in the first batch";

    const auto second = c.fetch(ReturnType::Object(), 500);
    const auto* rest = dynamic_cast<const trel::ResponseSelect*>(second.get());
    ASSERT_NE(rest, nullptr) << looptest::class_of(second.get()) << " " << carried(second.get());
    const std::vector<obj_id>& got = rest->selected_objects();
    EXPECT_EQ(std::set<obj_id>(got.begin(), got.end()), expected);
    EXPECT_EQ(got.size(), 499u);
    EXPECT_EQ(rest->last_query_unfetched(), 0u);
    EXPECT_EQ(lines.holding(served_ahead_line), 0u);
    // In step: the next exchange gets its own reply.
    const auto n = c.count(new trel::CountAll(part_cls));
    const auto* counted = dynamic_cast<const trel::ResponseCount*>(n.get());
    ASSERT_NE(counted, nullptr) << looptest::class_of(n.get());
    EXPECT_EQ(counted->count(), 999u);
}

// A fetch refused for its return type, and a batch that never reached the
// client, take nothing off the result: the next fetch gets those ids.
TEST_F(SelectRequests, ABatchLeavesTheResultOnlyOnceItWasReceived)
{
    auto db = login();
    commit_parts(*db, 0, 6);
    auto own = std::make_unique<wire_client>(port);
    wire_client& c = *own;
    const auto first = c.select(ReturnType::ObjectId(), all_parts(), 2);
    const auto* head = dynamic_cast<const trel::ResponseSelectId*>(first.get());
    ASSERT_NE(head, nullptr);
    ASSERT_EQ(head->size(), 2u);

    // Count is no form of a batch; a code above 4 neither.
    for (char code : {char(4), char(5), char(-1)}) {
        const auto refused = c.fetch(ReturnType(code), 2);
        EXPECT_NE(carried(refused.get()).find("invalid return type"), std::string::npos)
            << int(code) << " " << looptest::class_of(refused.get());
    }
    // A selection asking for a count's form is refused before it replaces
    // the result.
    const auto odd = c.select(ReturnType::Count(), all_parts(), 2);
    EXPECT_NE(carried(odd.get()).find("invalid return type"), std::string::npos) << looptest::class_of(odd.get());
    // The connection goes on, and the refused requests lost nothing.
    const auto second = c.fetch(ReturnType::ObjectId(), 2);
    const auto* next = dynamic_cast<const trel::ResponseSelectId*>(second.get());
    ASSERT_NE(next, nullptr) << looptest::class_of(second.get());
    EXPECT_EQ(next->size(), 2u);
    EXPECT_EQ(next->last_query_unfetched(), 2u);
    EXPECT_LT(head->selected_objects().back(), next->selected_objects().front());

    // That reply is lost with its connection, and what was left of the
    // selection went with it: the client, back on a new connection logged
    // in as the session, is told nothing is left, and can select again.
    const trel::ref<trel::DBSession> session = c.session;
    own.reset();
    looptest::raw_client again(port);
    ASSERT_EQ(looptest::class_of(again.exchange(trel::CmdLogin(session, trel::user_id("root"), trel::password("toor"))).get()),
              "trel::ResponseSuccess");
    const auto resent = again.exchange(trel::CmdFetchObjects(session, ReturnType::ObjectId(), fetch_options(2)));
    const auto* same = dynamic_cast<const trel::ResponseSelectId*>(resent.get());
    ASSERT_NE(same, nullptr) << looptest::class_of(resent.get());
    EXPECT_EQ(same->size(), 0u);
    EXPECT_EQ(same->last_query_unfetched(), 0u);
    const auto anew = again.exchange(trel::CmdSelectObjects(session, ReturnType::ObjectId(), all_parts(), fetch_options(2)));
    const auto* restarted = dynamic_cast<const trel::ResponseSelectId*>(anew.get());
    ASSERT_NE(restarted, nullptr) << looptest::class_of(anew.get());
    EXPECT_EQ(restarted->size(), 2u);
    EXPECT_EQ(restarted->last_query_unfetched(), 4u);
}

// The containers the client library fills from an object batch, and one it
// refuses before anything is sent.
TEST_F(SelectRequests, ClientContainersAreFilledInBatchOrderOrRefusedBeforeSending)
{
    auto db = login();
    const auto parts = commit_parts(*db, 0, 5);
    std::vector<obj_id> ids;
    for (const trel::obj_ref& o : parts)
        ids.push_back(db->objectid(o));
    std::sort(ids.begin(), ids.end());
    const std::string all = "select<selecttest::part>()";

    // References: appended behind what the vector held, in batch order.
    {
        std::vector<trel::obj_ref> out(3);
        EXPECT_EQ(db->query(trel::obj_ref(trel::cls_reg::get_cls_base<std::vector<trel::obj_ref>>(), &out), all, 0),
                  5u);
        ASSERT_EQ(out.size(), 8u);
        for (std::size_t i = 0; i < 5; ++i) {
            ASSERT_NE(out[3 + i].ptr(), nullptr) << i;
            EXPECT_EQ(db->objectid(out[3 + i]), ids[i]) << i;
        }
        EXPECT_EQ(db->last_query_count(), 5u);
        EXPECT_EQ(db->last_query_unfetched(), 0u);
    }
    // Pointers to the selected class: grown to the batch; all filled.
    {
        std::vector<part*> out;
        EXPECT_EQ(db->query(trel::obj_ref(trel::cls_reg::get_cls_base<std::vector<part*>>(), &out), all, 0), 5u);
        ASSERT_EQ(out.size(), 5u);
        std::vector<int> values;
        for (part* p : out) {
            ASSERT_NE(p, nullptr);
            values.push_back(p->value);
        }
        std::sort(values.begin(), values.end());
        EXPECT_EQ(values, (std::vector<int>{0, 1, 2, 3, 4}));
    }
    // Pointers to a subclass: objects of the base class give null elements;
    // elements past the batch keep their values.
    {
        special keep;
        std::vector<special*> out(7, &keep);
        EXPECT_EQ(db->query(trel::obj_ref(trel::cls_reg::get_cls_base<std::vector<special*>>(), &out), all, 0), 5u);
        ASSERT_EQ(out.size(), 7u);
        EXPECT_EQ(std::count(out.begin(), out.begin() + 5, nullptr), 5);
        EXPECT_EQ(out[5], &keep);
        EXPECT_EQ(out[6], &keep);
    }
    // A fixed-size array smaller than the batch: filled up to its size,
    // nothing written past it.
    {
        struct {
            part* out[3] = {nullptr, nullptr, nullptr};
            part* after = nullptr;
        } fixed;
        special guard;
        fixed.after = &guard;
        EXPECT_EQ(db->query(trel::obj_ref(trel::cls_reg::get_cls_base<part*[3]>(), fixed.out), all, 0), 5u);
        EXPECT_EQ(std::count(std::begin(fixed.out), std::end(fixed.out), nullptr), 0);
        EXPECT_EQ(fixed.after, &guard);
    }
    // Ids: exactly the batch, whatever the vector held.
    {
        std::vector<obj_id> out{obj_id(1), obj_id(2)};
        EXPECT_EQ(db->query(trel::obj_ref(trel::cls_reg::get_cls_base<std::vector<obj_id>>(), &out), all, 0), 5u);
        EXPECT_EQ(out, ids);
    }
    // A list cannot take the objects: refused before the request goes out,
    // and the connection stays in step.
    {
        std::list<part*> out;
        EXPECT_THROW(db->query(trel::obj_ref(trel::cls_reg::get_cls_base<std::list<part*>>(), &out), all, 0),
                     trel::exception_object_not_acceptable_sequence);
        EXPECT_TRUE(out.empty());
        std::vector<obj_id> after;
        EXPECT_EQ(db->query(trel::obj_ref(trel::cls_reg::get_cls_base<std::vector<obj_id>>(), &after), all, 0), 5u);
    }
}

// Generic instances receive every record that follows: the selected
// objects and, with the reference bit, what they refer to.
TEST_F(SelectRequests, GenericInstancesReceiveTheBatchAndWhatItRefersTo)
{
    auto db = login();
    const auto parts = commit_parts(*db, 0, 3);
    for (const trel::obj_ref& p : parts)
        db->commit(trel::obj_ref(holder::kmv_class, new holder(static_cast<part*>(p.ptr()))));
    const std::string holders = "select<selecttest::holder>()";
    for (const auto& [options, records] :
         std::vector<std::pair<std::uint32_t, std::size_t>>{{0, 3}, {fetch_options::with_references, 6}}) {
        std::vector<trel::internalized_instance> out(1);
        const auto& vector_cls = trel::cls_reg::get_cls_base<std::vector<trel::internalized_instance>>();
        EXPECT_EQ(db->query(trel::obj_ref(vector_cls, &out), holders, options), 3u) << options;
        EXPECT_EQ(out.size(), 1 + records) << options;
    }
}

// Metadata batches are answered: one record per selected object.
TEST_F(SelectRequests, MetadataBatchesDescribeTheSelectedObjects)
{
    auto db = login();
    const auto parts = commit_parts(*db, 0, 3);
    std::vector<obj_id> ids;
    for (const trel::obj_ref& o : parts)
        ids.push_back(db->objectid(o));
    std::sort(ids.begin(), ids.end());
    std::vector<trel::object_meta_data> out;
    EXPECT_EQ(db->query(trel::obj_ref(trel::cls_reg::get_cls_base<std::vector<trel::object_meta_data>>(), &out),
                        "select<selecttest::part>()", 0),
              3u);
    ASSERT_EQ(out.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(out[i]._id, ids[i]);
        EXPECT_EQ(out[i]._cls_id, part_cls);
        EXPECT_FALSE(out[i]._deleted);
        EXPECT_GT(out[i]._mtxid, 0u);
    }
    // Exhausted: an empty batch, not a hang.
    EXPECT_EQ(db->fetch(trel::obj_ref(trel::cls_reg::get_cls_base<std::vector<trel::object_meta_data>>(), &out), 0),
              0u);
    EXPECT_TRUE(out.empty());
}

// A count answers its number and leaves nothing to fetch; a class without
// a type index is refused and leaves the result empty.
TEST_F(SelectRequests, CountsAndRefusedSelectionsLeaveNothingToFetch)
{
    auto db = login();
    commit_parts(*db, 0, 12);
    wire_client c(port);

    const auto started = c.select(ReturnType::ObjectId(), all_parts(), 5);
    ASSERT_NE(dynamic_cast<const trel::ResponseSelectId*>(started.get()), nullptr);
    const auto counted = c.count(new trel::CountAll(part_cls));
    const auto* n = dynamic_cast<const trel::ResponseCount*>(counted.get());
    ASSERT_NE(n, nullptr) << looptest::class_of(counted.get());
    EXPECT_EQ(n->count(), 12u);
    const auto after_count = c.fetch(ReturnType::ObjectId());
    const auto* none = dynamic_cast<const trel::ResponseSelectId*>(after_count.get());
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->size(), 0u);
    EXPECT_EQ(none->last_query_size(), 0u);
    EXPECT_TRUE(is_plain_failure(c.fetch(ReturnType::Object()).get()));

    const auto filtered = c.count(dynamic_cast<trel::ValueExpression*>(selecttest::parse("count<selecttest::part>(lt(value, 4))")));
    ASSERT_NE(dynamic_cast<const trel::ResponseCount*>(filtered.get()), nullptr);
    EXPECT_EQ(static_cast<const trel::ResponseCount&>(*filtered).count(), 4u);
    EXPECT_EQ(db->count("selecttest::part"), 12u);

    // No type index for the class: carried, and the earlier result is gone.
    ASSERT_NE(dynamic_cast<const trel::ResponseSelectId*>(c.select(ReturnType::ObjectId(), all_parts(), 5).get()),
              nullptr);
    const auto unknown = c.select(ReturnType::ObjectId(),
                                  new trel::SelectAll(trel::cls_id("selecttest::never_stored"), trel::SelectAll::no_limit, 0), 0);
    EXPECT_TRUE(carries<trel::exception_typeindex_not_found>(unknown.get())) << looptest::class_of(unknown.get());
    const auto emptied = c.fetch(ReturnType::ObjectId());
    const auto* nothing = dynamic_cast<const trel::ResponseSelectId*>(emptied.get());
    ASSERT_NE(nothing, nullptr);
    EXPECT_EQ(nothing->size(), 0u);
    EXPECT_EQ(nothing->last_query_size(), 0u);

    // A selection without a tree is refused, not left unanswered.
    EXPECT_TRUE(is_plain_failure(c.select(ReturnType::ObjectId(), nullptr, 0).get()));
}

// Query requests need a logged-in session connected to a database.
TEST_F(SelectRequests, QueryRequestsOfASessionWithoutDatabaseAreRefused)
{
    looptest::raw_client c(port);
    const auto made = c.exchange(trel::CmdCreateSession());
    ASSERT_NE(dynamic_cast<const trel::ResponseSuccess*>(made.get()), nullptr);
    const trel::ref<trel::DBSession> session = looptest::named(*made);
    EXPECT_TRUE(is_plain_failure(
        c.exchange(trel::CmdSelectObjects(session, ReturnType::ObjectId(), all_parts(), fetch_options())).get()));
    EXPECT_TRUE(is_plain_failure(c.exchange(trel::CmdFetchObjects(session, ReturnType::Object(), fetch_options())).get()));
    EXPECT_TRUE(is_plain_failure(c.exchange(trel::CmdSelectObjects(session, new trel::CountAll(part_cls))).get()));
    EXPECT_TRUE(is_plain_failure(c.exchange(trel::CmdDeleteObjects(session, all_parts())).get()));
    EXPECT_TRUE(is_plain_failure(c.exchange(trel::CmdDeleteBase(session)).get()));
}

// An erase deletes what it selects in one transaction: gone from the type
// index, and from every later selection and count; the others stay.
TEST_F(SelectRequests, EraseDeletesTheSelectedObjectsAndAnswersTheirNumber)
{
    auto db = login();
    const auto parts = commit_parts(*db, 0, 10);
    std::vector<obj_id> low;
    for (int i = 0; i < 3; ++i)
        low.push_back(db->objectid(parts[std::size_t(i)]));
    const trel::obj_ref keeper(holder::kmv_class, new holder(static_cast<part*>(parts[0].ptr())));
    db->commit(keeper);
    const obj_id keeper_id = db->objectid(keeper);

    wire_client c(port);
    const auto erased = c.exchange(trel::CmdDeleteObjects(c.session, parse_set("erase<selecttest::part>(lt(value, 3))")));
    const auto* n = dynamic_cast<const trel::ResponseCount*>(erased.get());
    ASSERT_NE(n, nullptr) << looptest::class_of(erased.get()) << " " << carried(erased.get());
    EXPECT_EQ(n->count(), 3u);

    const auto rest = c.select(ReturnType::ObjectId(), all_parts(), fetch_options::all_results);
    const auto* ids = dynamic_cast<const trel::ResponseSelectId*>(rest.get());
    ASSERT_NE(ids, nullptr);
    EXPECT_EQ(ids->size(), 7u);
    for (const obj_id& gone : low)
        EXPECT_EQ(std::count(ids->selected_objects().begin(), ids->selected_objects().end(), gone), 0);
    EXPECT_EQ(db->count("selecttest::part"), 7u);

    // Unreadable by id; an object that referred to one is still read, the
    // erased one left out of what is delivered with it.
    for (const obj_id& gone : low) {
        const auto reply = c.exchange(trel::CmdRequestObject(c.session, gone, fetch_options()));
        EXPECT_EQ(carried(reply.get()), "unknown objects requested: " + static_cast<std::string>(gone) + " ");
    }
    auto reader = login();
    trel::obj_ref read_back(holder::kmv_class, nullptr);
    reader->request(read_back, keeper_id);
    ASSERT_NE(read_back.ptr(), nullptr);
    EXPECT_EQ(static_cast<holder*>(read_back.ptr())->target, nullptr);

    // Nothing matched: 0, and still answered.
    const auto nothing = c.exchange(trel::CmdDeleteObjects(c.session, parse_set("erase<selecttest::part>(gt(value, 100))")));
    ASSERT_NE(dynamic_cast<const trel::ResponseCount*>(nothing.get()), nullptr);
    EXPECT_EQ(static_cast<const trel::ResponseCount&>(*nothing).count(), 0u);

    // A delete alone takes what the last selection left to fetch.
    ASSERT_NE(dynamic_cast<const trel::ResponseSelectId*>(c.select(ReturnType::ObjectId(), all_parts(), 5).get()),
              nullptr);
    const auto tail = c.exchange(trel::CmdDeleteBase(c.session));
    ASSERT_NE(dynamic_cast<const trel::ResponseCount*>(tail.get()), nullptr) << carried(tail.get());
    EXPECT_EQ(static_cast<const trel::ResponseCount&>(*tail).count(), 2u);
    EXPECT_EQ(db->count("selecttest::part"), 5u);
    // Through the client library: the count, and nothing left to fetch.
    EXPECT_EQ(db->query(trel::obj_ref(), "erase<selecttest::part>()", 0), 5u);
    EXPECT_EQ(db->last_query_count(), 5u);
    EXPECT_EQ(db->count("selecttest::part"), 0u);
}

// An erase of more objects than one transaction takes goes in several, and
// deletes every one of them.
TEST_F(SelectRequests, ALargeEraseDeletesEveryObjectOverSeveralTransactions)
{
    auto db = login();
    const int count = int(trel::erase_batch) * 2 + 3;
    commit_parts(*db, 0, count, 4000);
    commit_parts(*db, 1'000'000, 2);
    wire_client c(port);
    const auto erased =
        c.exchange(trel::CmdDeleteObjects(c.session, parse_set("erase<selecttest::part>(lt(value, 1000000))")));
    const auto* n = dynamic_cast<const trel::ResponseCount*>(erased.get());
    ASSERT_NE(n, nullptr) << looptest::class_of(erased.get()) << " " << carried(erased.get());
    EXPECT_EQ(n->count(), std::uint64_t(count));
    EXPECT_EQ(db->count("selecttest::part"), 2u);
    const auto left = c.count(dynamic_cast<trel::ValueExpression*>(selecttest::parse("count<selecttest::part>(lt(value, 1000000))")));
    ASSERT_NE(dynamic_cast<const trel::ResponseCount*>(left.get()), nullptr);
    EXPECT_EQ(static_cast<const trel::ResponseCount&>(*left).count(), 0u);
}

// A selection larger than a session may keep to fetch is refused with the
// cap in its message, and the session's earlier result is gone; a limit
// keeps one within the cap.
class SmallUnfetchedCap : public selecttest::shop_server {
protected:
    void SetUp() override
    {
        limits.max_unfetched = 5;
        shop_server::SetUp();
    }
};

TEST_F(SmallUnfetchedCap, ASelectionOverTheCapIsRefusedAndALimitedOneServed)
{
    auto db = login();
    commit_parts(*db, 0, 12);
    wire_client c(port);
    const auto refused = c.select(ReturnType::ObjectId(), all_parts(), 2);
    EXPECT_NE(carried(refused.get()).find("A selection of 12 objects is more than a session may keep"),
              std::string::npos)
        << carried(refused.get());
    const auto nothing = c.fetch(ReturnType::ObjectId());
    const auto* none = dynamic_cast<const trel::ResponseSelectId*>(nothing.get());
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->size(), 0u);

    const auto limited = c.select(ReturnType::ObjectId(), new trel::SelectAll(part_cls, 5, 0), 2);
    const auto* first = dynamic_cast<const trel::ResponseSelectId*>(limited.get());
    ASSERT_NE(first, nullptr) << carried(limited.get());
    EXPECT_EQ(first->size(), 2u);
    // A count is no selection: not capped.
    const auto counted = c.count(new trel::CountAll(part_cls));
    ASSERT_NE(dynamic_cast<const trel::ResponseCount*>(counted.get()), nullptr);
    EXPECT_EQ(static_cast<const trel::ResponseCount&>(*counted).count(), 12u);
}

// The bytes of a commit of the objects by the session, prepared in the
// client's model as the client library prepares them, for a server that
// knows the serializer of parts already (so the commit takes its number at
// once, without storing serializers first).
std::string commit_bytes(trel::odb& db, const trel::ref<trel::DBSession>& session,
                         const std::vector<const trel::obj_info*>& infos)
{
    trel::ClientObjectModel& model = db.objectmodel();
    trel::PeerDetails server;
    server.insert(trel::srl_bin_reg::instance().get_srl(part::kmv_class)->id());
    const trel::CmdUpdateObjects request(model, server, session, infos);
    std::ostringstream out;
    prototest::wire_model wire;
    trel::srl_bin srl(wire);
    srl.externalize_graph(out, trel::CmdUpdateObjects::kmv_class, &request);
    request.post_send(model, out);
    return out.str();
}

// An erase that meets an object another transaction changed after the
// erase's snapshot is refused whole: nothing is deleted, and the ids stay in
// the session's record, so that a delete alone can try again.
TEST_F(SelectRequests, EraseMeetingAConcurrentChangeDeletesNothing)
{
    auto db = login();
    const auto parts = commit_parts(*db, 0, 2);
    // Commits stream into their space, so that one whose records are still
    // arriving holds its number.
    server->doms().at(trel::database_name("shop"))->cache().buffered_commit_limit(0);
    server->doms().at(trel::database_name("shop"))->cache().stream_large_commits(true);

    // An unfinished commit of a new object holds every later snapshot back...
    wire_client stalled(port);
    const trel::obj_ref fresh = trel::obj_ref(part::kmv_class, new part(77)).get_concrete_ref();
    db->objectid(fresh);
    const std::string held = commit_bytes(*db, stalled.session, {db->objectmodel().objectinfo(fresh)});
    const std::size_t held_back = 4;
    ASSERT_TRUE(stalled.send_bytes(held.substr(0, held.size() - held_back)));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // ... so a later commit's change of a part is newer than the erase's
    // snapshot.
    wire_client writer(port);
    static_cast<part*>(parts[0].ptr())->value = 10;
    ASSERT_TRUE(writer.send_bytes(commit_bytes(*db, writer.session, {db->updated(parts[0])})));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    wire_client eraser(port);
    ASSERT_TRUE(eraser.send(trel::CmdDeleteObjects(eraser.session, all_parts())));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(stalled.send_bytes(held.substr(held.size() - held_back)));

    for (wire_client* committer : {&stalled, &writer}) {
        const auto committed = committer->receive();
        EXPECT_NE(dynamic_cast<const trel::ResponseSuccess*>(committed.get()), nullptr)
            << looptest::class_of(committed.get()) << " " << carried(committed.get());
    }
    const auto refused = eraser.receive();
    EXPECT_TRUE(carries<trel::exception_concurrent_update>(refused.get()))
        << looptest::class_of(refused.get()) << " " << carried(refused.get());
    EXPECT_EQ(db->count("selecttest::part"), 3u);

    // The two parts the refused erase selected are still its to delete.
    const auto retried = eraser.exchange(trel::CmdDeleteBase(eraser.session));
    const auto* n = dynamic_cast<const trel::ResponseCount*>(retried.get());
    ASSERT_NE(n, nullptr) << looptest::class_of(retried.get()) << " " << carried(retried.get());
    EXPECT_EQ(n->count(), 2u);
    EXPECT_EQ(db->count("selecttest::part"), 1u);
}

} // namespace select_requests_test
