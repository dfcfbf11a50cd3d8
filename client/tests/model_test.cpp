// The model's per-object records and their bookkeeping, reloading what the
// server changed, reverting to the server's copies, the object-status
// exchange and the answers of the property requests.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "catalogue/db_property.h"
#include "client/ODBClientIf.h"
#include "client/tests/model_support.h"
#include "error/server_exceptions.h"
#include "rfx/objects/reference_walk.h"
#include "server/types/index_desc.h"

namespace clienttest {
namespace model_test {

using trel::ClientObjectModel;
using trel::obj_id;
using trel::obj_version;

TEST(Model, ANewModelHoldsNothing)
{
    // Each pass builds its own model and fake server, because the conflict mode is given to the
    // constructor; both are gone before the next mode is tried.
    for (const int mode : {ClientObjectModel::conflict_default, ClientObjectModel::conflict_revert}) {
        model_with_server m(mode);
        EXPECT_EQ(m.model.size(), 0u);
        EXPECT_EQ(m.model.conflict_mode(), mode);
        EXPECT_FALSE(m.model.log_object_ids());
        EXPECT_FALSE(m.model.throw_on_undefined());
        EXPECT_TRUE(m.model.contention().empty());
        EXPECT_TRUE(m.model.duplicates().empty());
    }
}

TEST(Model, TheRemoteModelStartsUnconnectedOverTheTcpClient)
{
    // Built without the fake factory, so the interface seen here is the one the model picks by
    // default. Nothing is requested, so the test needs no running server.
    ClientObjectModel remote;
    EXPECT_EQ(remote.conflict_mode(), ClientObjectModel::conflict_default);
    EXPECT_NE(dynamic_cast<trel::ODBClientIf*>(&remote.client_if()), nullptr);
    EXPECT_FALSE(remote.isconnected());
    EXPECT_EQ(remote.size(), 0u);
    EXPECT_EQ(remote.client_if().session().object_id(), obj_id::null());
}

TEST(Model, OneStatePerRecord)
{
    model_with_server m;
    part* a = m.make(1);
    trel::obj_info* info = m.info(a);
    // Asking for the state through the record creates it on the first call. Later calls, by record
    // or by id, must give the same pointer, so code may hold on to it while the record lives.
    trel::ClientObjectInfo* first = m.model.get_data(info);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(m.model.get_data(info), first);
    EXPECT_EQ(m.model.get_data(info->id), first);
    EXPECT_EQ(m.model.size(), 1u);
    EXPECT_EQ(first->info, info);
    EXPECT_EQ(info->model, &m.model);
    // A new record is pending with all versions 0.
    EXPECT_TRUE(first->pending);
    EXPECT_FALSE(first->reported);
    EXPECT_EQ(first->client_version, obj_version(0));
    EXPECT_EQ(first->download_version, obj_version(0));
    EXPECT_EQ(first->server_version, obj_version(0));
}

TEST(Model, IdsOfUnknownObjects)
{
    model_with_server m;
    // Looking up by id never adds a record: after three lookups of an id nobody uses, the size is
    // still 0. Only an object or its record can bring a state into being.
    const obj_id unknown = obj_id().generate();
    EXPECT_EQ(m.model.get_data(unknown), nullptr);
    EXPECT_EQ(m.model.objectinfo(unknown), nullptr);
    EXPECT_EQ(m.model.find(unknown).ptr(), nullptr);
    EXPECT_EQ(m.model.size(), 0u);
    EXPECT_EQ(m.model.objectid(trel::obj_ref::null()), obj_id::null());

    part* a = m.make(1);
    // The first call gives the object its id and makes it findable under that id; the second must
    // return the same one, since other objects refer to it by this id.
    const obj_id id = m.model.objectid(ref_of(a));
    EXPECT_NE(id, obj_id::null());
    EXPECT_EQ(m.model.objectid(ref_of(a)), id);
    EXPECT_EQ(m.cached(id), a);
    EXPECT_NE(m.id(m.make(2)), id);
}

TEST(Model, UpdatesCountVersionsAndReports)
{
    model_with_server m;
    // Read at version 4, so the two updates below bring the client version to 4 + 2 = 6, while the
    // downloaded version stays behind and makes client_changed() true.
    part* a = m.read(obj_id().generate(), 1, 4);
    trel::ClientObjectInfo* d = m.state(a);
    EXPECT_FALSE(d->client_changed());
    // Set by hand so that the check below can tell that updated() clears it: a state reported
    // earlier no longer describes the object once it has changed again.
    d->reported = true;

    m.model.updated(m.info(a));
    m.model.updated(m.info(a));
    EXPECT_EQ(d->client_version, obj_version(6));
    EXPECT_TRUE(d->pending);
    EXPECT_FALSE(d->reported);
    EXPECT_TRUE(d->client_changed());
    EXPECT_FALSE(d->server_changed());
    // 5 is below the client version of 6 and still counts as a server change: the server's version
    // is not measured against the client's own count, so both sides can have changed at once.
    d->server_version = 5;
    EXPECT_TRUE(d->server_changed());
}

TEST(Model, StatisticsCountTheRecords)
{
    model_with_server m;
    for (int i = 0; i < 3; ++i)
        m.state(m.make(i));
    // A record without state is not tracked.
    m.info(m.make(3));
    // Four objects were made, but only the three whose state was asked for are counted.
    const auto stats = m.model.client_stats();
    EXPECT_EQ(stats->objects, 3u);
    EXPECT_EQ(stats->other, 0u);
}

TEST(Model, RemovedRecordsTakeTheirStateAndNameWithThem)
{
    model_with_server m;
    part* a = m.make(1);
    part* b = m.make(2);
    // The commit ties the name to the record of a, which is what the removal below has to undo.
    m.model.commit(m.info(a), trel::object_name("a"));
    m.state(b);
    ASSERT_EQ(m.model.size(), 2u);

    // Only the record goes, not the object: a is still in the list of made parts, and the
    // destructor of model_with_server records it again so that free_all can destroy it.
    m.model.rmobj(ref_of(a));
    EXPECT_EQ(m.model.size(), 1u);
    // The name no longer leads to the record that went.
    m.server.fail["request"] = [] { throw trel::exception_named_object_does_not_exist(); };
    trel::obj_ref target;
    EXPECT_THROW(m.model.request(target, trel::object_name("a")), trel::exception_named_object_does_not_exist);
    // The target was null before the failed request and must still be null, not left pointing at
    // the removed object.
    EXPECT_EQ(target.ptr(), nullptr);
}

TEST(Model, FreeAllDestroysTheObjectsAndForgetsThem)
{
    model_with_server m;
    // Created with new and not with make(): the explicit free_all below destroys them, and the
    // destructor of model_with_server would otherwise go through pointers to destroyed parts.
    for (int i = 0; i < 3; ++i)
        m.model.get_data(m.model.objectinfo(ref_of(new part(i))));
    m.model.commit_all();
    ASSERT_EQ(m.model.size(), 3u);

    // The counter is static and runs on through all tests of the program, so only the difference
    // is meaningful.
    const int destroyed = part::destroyed;
    m.model.free_all();
    EXPECT_EQ(part::destroyed, destroyed + 3);
    EXPECT_EQ(m.model.size(), 0u);
    // A commit after free_all still reaches the server, but with nothing in it; a record left
    // behind would show up here as a freed object being sent.
    m.model.commit_all();
    EXPECT_TRUE(m.server.commits.back().empty());
}

TEST(Model, AFreedObjectTakesTheRecordsOfWhatItOwnsAlong)
{
    // Stored: an owner and the part it owns, sent together.
    model_with_server m;
    const obj_id owner_id = obj_id().generate();
    const obj_id part_id = obj_id().generate();
    owner stored;
    stored.value = 5;
    stored.owned = std::make_unique<part>(7);
    m.server.store(*stored.owned, part_id, 1);
    m.server.store(stored, owner_id, 1);
    // Makes the fake send the part along with its owner, so one request for the owner leaves two
    // records in the model.
    m.server.sent_with[owner_id] = {part_id};

    trel::obj_ref first;
    m.model.request(first, owner_id);
    auto* read = static_cast<owner*>(first.ptr());
    ASSERT_NE(read, nullptr);
    ASSERT_NE(read->owned, nullptr);
    EXPECT_EQ(m.model.size(), 2u);

    // Freed as a reference frees it: the part goes with the owner.
    m.model.ref_free(owner_id, first);
    // Destroying the owner destroys the part through its unique_ptr. Were the part's record to
    // stay, find(part_id) would hand out a pointer to freed memory.
    EXPECT_EQ(m.model.size(), 0u);
    EXPECT_FALSE(m.model.find(part_id).ptr());

    // Read again, the stored objects come back whole.
    trel::obj_ref again;
    ASSERT_NO_THROW(m.model.request(again, owner_id));
    auto* reread = static_cast<owner*>(again.ptr());
    ASSERT_NE(reread, nullptr);
    EXPECT_EQ(reread->value, 5);
    ASSERT_NE(reread->owned, nullptr);
    EXPECT_EQ(reread->owned->value, 7);
    EXPECT_EQ(m.model.find(part_id).ptr(), reread->owned.get());

    // The owner frees its part itself.
    m.model.rmobj_r(again, trel::walk_owning);
    // The records of both objects are already removed, so free_all at the end of the test does not
    // destroy them a second time.
    delete reread;
}

TEST(Model, FreeAllDestroysAnOwnedObjectOnlyThroughItsOwner)
{
    // Read from the server, the owner and its part each have a record of
    // their own; the part dies with its owner, once.
    model_with_server m;
    const obj_id owner_id = obj_id().generate();
    const obj_id part_id = obj_id().generate();
    owner stored;
    stored.owned = std::make_unique<part>(7);
    m.server.store(*stored.owned, part_id, 1);
    m.server.store(stored, owner_id, 1);
    m.server.sent_with[owner_id] = {part_id};
    trel::obj_ref read;
    m.model.request(read, owner_id);
    ASSERT_NE(static_cast<owner*>(read.ptr())->owned, nullptr);
    ASSERT_EQ(m.model.size(), 2u);

    // The owner in stored keeps its own part until the test ends, so the count rises only for the
    // part that was read: by 1, and not by 2 although the part has a record of its own.
    const int destroyed = part::destroyed;
    m.model.free_all();
    EXPECT_EQ(part::destroyed, destroyed + 1);
    EXPECT_EQ(m.model.size(), 0u);
}

TEST(Model, StatusExchangeReportsEveryRecordAndTakesTheServersVersions)
{
    model_with_server m;
    const obj_id on_server = obj_id().generate();
    part* read = m.read(on_server, 1, 2);
    part* local = m.make(2);
    m.state(local);
    // Changes the version behind the model's back, from 2 to 7. The model learns of it only
    // through the status exchange, without reading the object again.
    m.server.stored[on_server].version = 7;

    m.model.refresh_object_status();
    EXPECT_TRUE(m.state(read)->reported);
    EXPECT_TRUE(m.state(local)->reported);
    EXPECT_EQ(m.state(read)->server_version, obj_version(7));
    EXPECT_TRUE(m.state(read)->server_changed());
    EXPECT_EQ(m.state(local)->server_version, obj_version(0));

    // An answer for an id the model does not track changes nothing.
    m.model.server_status(obj_id().generate(), 9);
    EXPECT_EQ(m.model.size(), 2u);

    // A failed exchange leaves nothing reported.
    m.server.fail["update_lists"] = [] { throw trel::exception_concurrent_update(); };
    // The exception does not reach the caller. Both flags were true after the first exchange and
    // must be false now, so that the failed report does not pass for a delivered one.
    m.model.refresh_object_status();
    EXPECT_FALSE(m.state(read)->reported);
    EXPECT_FALSE(m.state(local)->reported);
}

TEST(UpdateAll, WithNothingChangedOnTheServerOnlyTheStatusIsExchanged)
{
    model_with_server m;
    m.read(obj_id().generate(), 1, 1);
    // The count is taken after the read, which is a request itself; update_all must add none to
    // it.
    const std::size_t requests = m.server.object_requests.size();
    m.model.update_all();
    EXPECT_EQ(m.server.status_exchanges, 1);
    EXPECT_EQ(m.server.object_requests.size(), requests);
}

TEST(UpdateAll, ReloadsWhatTheServerChangedUnderTheConflictRule)
{
    model_with_server m;
    const obj_id same = obj_id().generate();
    const obj_id newer = obj_id().generate();
    const obj_id both = obj_id().generate();
    part* p_same = m.read(same, 1, 1);
    part* p_newer = m.read(newer, 1, 1);
    part* p_both = m.read(both, 1, 1);
    p_both->value = 5;
    // Now this object differs on both sides: version 2 here by the update, and version 2 on the
    // server by the store below, both starting from 1.
    m.model.updated(m.info(p_both));
    m.on_server(newer, 2, 2);
    m.on_server(both, 2, 2);
    m.server.object_requests.clear();

    m.model.update_all();

    ASSERT_EQ(m.server.object_requests.size(), 1u);
    std::vector<obj_id> expected{newer, both};
    // Both objects go out in one request whose ids are in ascending order, whatever the order they
    // were read in, so the expected list is sorted too.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(m.server.object_requests.front(), expected);
    EXPECT_EQ(p_same->value, 1);
    EXPECT_EQ(p_newer->value, 2);
    // Under the default mode the client's 5 wins over the server's 2, and the id is listed as
    // contended. The object changed only on the server simply takes the 2.
    EXPECT_EQ(p_both->value, 5);
    EXPECT_EQ(m.model.contention(), std::vector<obj_id>{both});
}

TEST(RevertAll, OnAnEmptyModelNothingHappens)
{
    model_with_server m;
    m.model.revert_all();
    EXPECT_EQ(m.model.conflict_mode(), ClientObjectModel::conflict_default);
    EXPECT_TRUE(m.server.object_requests.empty());
}

TEST(RevertAll, EveryStoredObjectTakesTheServersCopyForThisReadOnly)
{
    model_with_server m;
    const obj_id a = obj_id().generate();
    const obj_id b = obj_id().generate();
    part* pa = m.read(a, 1, 1);
    part* pb = m.read(b, 1, 1);
    pa->value = 10;
    m.model.updated(m.info(pa));
    // New, never stored: the server has no copy to revert to.
    part* fresh = m.make(3);
    m.state(fresh);
    // Drops the requests made by the two reads, so that the one counted below can only come from
    // revert_all.
    m.server.object_requests.clear();

    m.model.log_object_ids(true);
    // The id log goes to standard output. It is captured around revert_all alone and released
    // before the first check, so that failure messages are not swallowed.
    testing::internal::CaptureStdout();
    m.model.revert_all();
    const std::string log = testing::internal::GetCapturedStdout();

    EXPECT_EQ(m.model.conflict_mode(), ClientObjectModel::conflict_default);
    ASSERT_EQ(m.server.object_requests.size(), 1u);
    std::vector<obj_id> both{a, b};
    std::sort(both.begin(), both.end());
    EXPECT_EQ(m.server.object_requests.front(), both);
    EXPECT_EQ(pa->value, 1);
    // The revert undoes the count as well as the value 10: the object no longer passes for changed
    // and would not be held back as a client change.
    EXPECT_FALSE(m.state(pa)->client_changed());
    EXPECT_EQ(pb->value, 1);
    for (const obj_id& id : {a, b})
        EXPECT_NE(log.find(static_cast<std::string>(id) + ": clienttest::part[] @ "), std::string::npos);
    EXPECT_NE(log.find(": requesting for revert\n"), std::string::npos);

    EXPECT_TRUE(m.state(fresh)->pending);

    // The mode is the model's own again: a later read keeps a client change.
    pb->value = 20;
    // The same kind of change that was discarded above is kept here, which shows that the revert
    // rule did not outlast revert_all.
    m.model.updated(m.info(pb));
    m.model.update(b);
    EXPECT_EQ(pb->value, 20);
}

TEST(Request, AnUnknownIdRaisesTheServersFailureAndLeavesTheTarget)
{
    model_with_server m;
    part* a = m.make(1);
    // The target starts out on a real object, so the test can tell a target left alone from one
    // that was cleared.
    trel::obj_ref target = ref_of(a);
    EXPECT_THROW(m.model.request(target, obj_id().generate()), trel::exception_unknown_objects);
    EXPECT_EQ(static_cast<part*>(target), a);
}

TEST(Request, ByRecordReadsIntoTheCachedObject)
{
    model_with_server m;
    const obj_id id = obj_id().generate();
    part* a = m.read(id, 1, 1);
    m.on_server(id, 3, 2);
    // The newer copy, value 3 at version 2, is read into the object already held, so pointers the
    // application has to it stay valid.
    const trel::obj_ref r = m.model.request(m.info(a));
    EXPECT_EQ(static_cast<part*>(r), a);
    EXPECT_EQ(a->value, 3);
}

TEST(Indices, TheModelKeepsTheLastListingUntilTheNext)
{
    model_with_server m;
    std::vector<std::string> filters;
    // The filter becomes the class id of the single entry, so each listing shows which call
    // produced it. The listing is returned as a raw pointer that the model takes over.
    m.server.listing = [&](const std::string& filter) {
        filters.push_back(filter);
        auto* listing = new trel::indices();
        auto* type = new trel::type_index();
        type->describe(trel::cls_id(filter), "", trel::index_type::btree, trel::index_status());
        listing->add(type);
        return listing;
    };
    // This pointer is good only until the next call of indices(), so it is not used again after
    // the second listing.
    const trel::indices* first = m.model.indices("app::A");
    ASSERT_NE(first, nullptr);
    // The second listing replaces the first, which the model frees.
    const trel::indices* second = m.model.indices("app::B");
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(std::distance(second->begin(), second->end()), 1);
    EXPECT_EQ((*second->begin())->type(), trel::cls_id("app::B"));
    EXPECT_EQ(filters, (std::vector<std::string>{"app::A", "app::B"}));

    m.server.listing = nullptr;
    // With no listing function the fake has no answer, and the model returns null instead of the
    // listing it held before.
    EXPECT_EQ(m.model.indices("app::C"), nullptr);
}

TEST(Properties, AnAnswerOfAnotherClassIsNoAnswer)
{
    model_with_server m;
    EXPECT_EQ(m.model.db_stats(), nullptr);
    // The right property number with an object of the wrong class: the model must answer null and
    // not treat it as a db_stats.
    m.server.db_properties[1] = [] { return std::make_unique<trel::trel_version>(); };
    EXPECT_EQ(m.model.db_stats(), nullptr);
    m.server.db_properties[1] = [] { return std::make_unique<trel::db_stats>(); };
    EXPECT_NE(m.model.db_stats(), nullptr);

    m.server.server_properties[2] = [] { return std::make_unique<trel::db_stats>(); };
    EXPECT_EQ(m.model.server_version(), nullptr);
    m.server.server_properties[2] = [] { return std::make_unique<trel::trel_version>(); };
    EXPECT_NE(m.model.server_version(), nullptr);
    m.server.server_properties[3] = [] { return std::make_unique<trel::server_logs>(); };
    EXPECT_NE(m.model.server_logs(), nullptr);

    m.model.server_logs(std::make_unique<trel::server_logs>());
    // Setting the logs uses number 3, the same one the getter above asked for, so what is set is
    // what a later read would look up.
    EXPECT_NE(dynamic_cast<trel::server_logs*>(m.server.server_properties_set.at(3).get()), nullptr);
}

} // namespace model_test
} // namespace clienttest
