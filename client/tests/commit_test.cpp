// Commits: which objects a commit sends, under which ids and versions, and
// when they count as sent.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <stdexcept>
#include <vector>

#include "client/tests/model_support.h"
#include "error/server_exceptions.h"

namespace clienttest {
namespace commit_test {

using trel::obj_id;
using trel::obj_version;
using sent = FakeClientIf::sent_record;

std::set<obj_id> ids_of(const std::vector<sent>& records)
{
    std::set<obj_id> ids;
    for (const sent& r : records)
        ids.insert(r.id);
    return ids;
}

TEST(Commit, NewObjectsGoWithFreshIdsAndVersions)
{
    model_with_server m;
    part* root = m.make(1);
    part* by_pointer = m.make(2);
    part* by_reference = m.make(3);
    root->next = by_pointer;
    root->link = trel::ref<part>(by_reference);
    trel::obj_info* info = m.info(root); // recorded, never marked updated

    m.model.commit(info);

    ASSERT_EQ(m.server.commits.size(), 1u);
    const std::vector<sent>& records = m.server.commits.front();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_TRUE(std::is_sorted(records.begin(), records.end(), [](auto& a, auto& b) { return a.id < b.id; }));
    EXPECT_EQ(ids_of(records), (std::set<obj_id>{m.id(root), m.id(by_pointer), m.id(by_reference)}));
    for (const sent& r : records) {
        EXPECT_NE(r.id, obj_id::null());
        EXPECT_NE(r.id, obj_id::na());
        // The objects found through the walk were marked updated once; the
        // starting object keeps the version its record has.
        EXPECT_EQ(r.version, obj_version(r.id == info->id ? 0 : 1));
    }
    // Accepted: nothing is left to send, and the versions are the server's.
    for (part* p : {root, by_pointer, by_reference}) {
        const trel::ClientObjectInfo* d = m.state(p);
        EXPECT_FALSE(d->pending);
        EXPECT_FALSE(d->client_changed());
        EXPECT_EQ(d->download_version, d->client_version);
        EXPECT_EQ(d->server_version, d->client_version);
        EXPECT_EQ(m.server.stored.at(m.id(p)).version, d->client_version);
    }
    // The record written for the root names the others.
    EXPECT_EQ(root->link.object_id(), m.id(by_reference));
}

TEST(Commit, WhatTheWalkSends)
{
    struct walk_case {
        const char* name;
        // Builds a graph over four objects and says where the commit starts;
        // stored objects are committed (and accepted) before.
        std::function<part*(model_with_server&, part* const (&)[4])> build;
        // Indices of the objects the commit must send.
        std::set<int> expected;
    };
    const walk_case cases[] = {
        {"a cycle of new objects ends, each sent once",
         [](model_with_server&, part* const(&p)[4]) {
             p[0]->next = p[1];
             p[1]->next = p[2];
             p[2]->link = trel::ref<part>(p[0]);
             return p[0];
         },
         {0, 1, 2}},
        {"an object reached on several paths is sent once",
         [](model_with_server&, part* const(&p)[4]) {
             p[0]->children = {p[1], p[2], p[1]};
             p[1]->next = p[3];
             p[2]->next = p[3];
             p[2]->link = trel::ref<part>(p[3]);
             return p[0];
         },
         {0, 1, 2, 3}},
        {"a pending object behind an unchanged stored one is sent, the unchanged one is not",
         [](model_with_server& m, part* const(&p)[4]) {
             p[0]->next = p[1];
             p[1]->next = p[2];
             m.model.commit(m.info(p[0]));
             m.model.updated(m.info(p[2]));
             return p[0];
         },
         {2}},
        {"a new object behind an unchanged stored one is sent",
         [](model_with_server& m, part* const(&p)[4]) {
             p[0]->next = p[1];
             m.model.commit(m.info(p[0]));
             p[1]->next = p[3];
             return p[0];
         },
         {3}},
        {"a stored unchanged object alone sends an empty commit",
         [](model_with_server& m, part* const(&p)[4]) {
             m.model.commit(m.info(p[0]));
             return p[0];
         },
         {}},
        {"what is not reachable stays behind",
         [](model_with_server& m, part* const(&p)[4]) {
             p[1]->next = p[0];
             m.model.updated(m.info(p[1]));
             return p[0];
         },
         {0}},
    };
    for (const walk_case& c : cases) {
        SCOPED_TRACE(c.name);
        model_with_server m;
        part* const p[4] = {m.make(0), m.make(1), m.make(2), m.make(3)};
        part* start = c.build(m, p);
        const std::size_t before = m.server.commits.size();

        m.model.commit(m.info(start));

        ASSERT_EQ(m.server.commits.size(), before + 1);
        std::set<obj_id> expected;
        for (int i : c.expected)
            expected.insert(m.id(p[i]));
        const std::vector<sent>& records = m.server.commits.back();
        EXPECT_EQ(records.size(), expected.size());
        EXPECT_EQ(ids_of(records), expected);
    }
}

TEST(Commit, CommitAllSendsEveryPendingObjectAndAnEmptyCommitWhenNoneIs)
{
    model_with_server m;
    part* a = m.make(1);
    part* b = m.make(2);
    part* c = m.make(3);
    m.model.updated(m.info(a));
    m.model.updated(m.info(b));
    m.state(c); // tracked: a new object is pending from the start
    m.info(m.make(4)); // recorded but not tracked: not considered

    m.model.commit_all();
    ASSERT_EQ(m.server.commits.size(), 1u);
    EXPECT_EQ(ids_of(m.server.commits.back()), (std::set<obj_id>{m.id(a), m.id(b), m.id(c)}));

    m.model.commit_all();
    ASSERT_EQ(m.server.commits.size(), 2u);
    EXPECT_TRUE(m.server.commits.back().empty());

    // Two updates without a commit send the version after the stored one,
    // as one update does ...
    m.model.updated(m.info(b));
    m.model.updated(m.info(b));
    m.model.commit_all();
    EXPECT_EQ(m.server.commits.back(), (std::vector<sent>{{m.id(b), obj_version(2)}}));
    EXPECT_FALSE(m.state(b)->client_changed());
    // ... so that a commit of another client in between is refused, not
    // overwritten, however often the object was marked.
    m.on_server(m.id(b), 20, obj_version(3));
    m.model.updated(m.info(b));
    m.model.updated(m.info(b));
    EXPECT_THROW(m.model.commit_all(), trel::exception_concurrent_update);
    EXPECT_EQ(m.server.stored.at(m.id(b)).version, obj_version(3));
}

TEST(Commit, AnObjectCountsAsSentOnlyOnceTheServerAcceptedIt)
{
    // a is new and points to b, stored at version 1 with the value 1 and
    // changed to 2 on the client.
    struct refusal_case {
        const char* name;
        std::function<void(model_with_server&)> refuse;
        std::function<void(model_with_server&)> allow;
        // A concurrent update: b is behind the server, its change dropped.
        bool lost_race;
        // What the server holds of b when the client reads it again.
        int server_value;
        obj_version server_version;
    };
    const auto stored_newer = [](int value, int version) {
        return [=](model_with_server& m) { m.on_server(m.server.stored.begin()->first, value, obj_version(version)); };
    };
    const refusal_case cases[] = {
        {"the connection fails",
         [](model_with_server& m) { m.server.fail["commit"] = [] { throw std::runtime_error("connection lost"); }; },
         [](model_with_server& m) { m.server.fail.erase("commit"); }, false, 1, obj_version(1)},
        {"the server raises a concurrent update",
         [](model_with_server& m) {
             m.server.fail["commit"] = [] { throw trel::exception_concurrent_update(); };
         },
         [](model_with_server& m) { m.server.fail.erase("commit"); }, true, 1, obj_version(1)},
        {"another client stored a newer version first", stored_newer(7, 2), [](model_with_server&) {}, true, 7,
         obj_version(2)},
        {"another client changed it twice", stored_newer(9, 5), [](model_with_server&) {}, true, 9, obj_version(5)},
    };
    for (const refusal_case& c : cases) {
        SCOPED_TRACE(c.name);
        model_with_server m;
        const obj_id stored_id = obj_id().generate();
        part* b = m.read(stored_id, 1, 1);
        part* a = m.make(0);
        a->next = b;
        b->value = 2;
        m.model.updated(m.info(b));
        c.refuse(m);

        EXPECT_THROW(m.model.commit(m.info(a)), std::exception);
        ASSERT_EQ(m.server.commits.size(), 1u);
        EXPECT_EQ(m.server.commits.back().size(), 2u);
        EXPECT_EQ(m.server.stored.size(), 1u);
        // The new object stays to be sent either way.
        EXPECT_TRUE(m.state(a)->pending);
        EXPECT_EQ(m.state(b)->pending, !c.lost_race);
        EXPECT_EQ(m.state(b)->client_changed(), !c.lost_race);
        EXPECT_EQ(m.state(b)->download_version, obj_version(1));
        c.allow(m);

        if (!c.lost_race) {
            // The next commit sends both again, with the same versions.
            m.model.commit_all();
            ASSERT_EQ(m.server.commits.size(), 2u);
            EXPECT_EQ(m.server.commits.back(), m.server.commits.front());
            EXPECT_FALSE(m.state(a)->client_changed());
            EXPECT_FALSE(m.state(b)->client_changed());
            EXPECT_EQ(m.state(b)->download_version, obj_version(2));
            continue;
        }
        // The refused change is not sent again over the server's copy.
        m.model.commit_all();
        ASSERT_EQ(m.server.commits.size(), 2u);
        EXPECT_EQ(ids_of(m.server.commits.back()), std::set<obj_id>{m.id(a)});
        // Reading b takes the server's copy whatever the versions say, so a
        // retry starts from it; reverting asks only for what the server
        // holds (not a new object) and leaves the conflict mode as it was.
        part* fresh = m.make(5);
        m.state(fresh);
        if (c.server_version == obj_version(5)) {
            m.model.revert_all();
            EXPECT_EQ(m.model.conflict_mode(), trel::ClientObjectModel::conflict_default);
        } else {
            m.model.update(stored_id);
        }
        EXPECT_TRUE(m.state(fresh)->pending);
        EXPECT_EQ(b->value, c.server_value);
        EXPECT_EQ(m.state(b)->download_version, c.server_version);
        EXPECT_FALSE(m.state(b)->client_changed());
        b->value += 1;
        m.model.updated(m.info(b));
        m.model.commit(m.info(b));
        ASSERT_EQ(m.server.commits.size(), 3u);
        EXPECT_EQ(m.server.commits.back(), (std::vector<sent>{{stored_id, c.server_version.value() + 1}}));
        // Read once, the object follows the usual rules again.
        b->value = 50;
        m.model.updated(m.info(b));
        m.model.update(stored_id);
        EXPECT_EQ(b->value, 50);
    }
}

TEST(Commit, WithoutAFindReferencesRuleNothingIsSent)
{
    model_with_server m;
    part* a = m.make(1);
    m.model.set_find_references(nullptr);
    EXPECT_THROW(m.model.commit(m.info(a)), std::bad_function_call);
    EXPECT_TRUE(m.server.commits.empty());
}

TEST(Commit, AReplacedFindReferencesRuleDecidesWhatIsConsidered)
{
    model_with_server m;
    part* a = m.make(1);
    part* b = m.make(2);
    a->next = b;
    // Only the starting objects, nothing reachable from them.
    m.model.set_find_references(
        [](trel::object_model&, trel::object_list&, trel::ClientObjectModel::found_set& found,
           std::vector<trel::obj_ref>&& work) { found.insert(work.begin(), work.end()); });
    m.model.commit(m.info(a));
    EXPECT_EQ(ids_of(m.server.commits.back()), std::set<obj_id>{m.id(a)});
}

TEST(Commit, ANameIsBoundAfterTheCommitAndReplacedByTheNextOne)
{
    model_with_server m;
    part* a = m.make(1);
    part* b = m.make(2);
    const trel::object_name name("first");

    m.model.commit(m.info(a), name);
    EXPECT_EQ(m.server.names.at("first"), m.id(a));
    ASSERT_EQ(m.server.commits.size(), 1u);

    m.model.commit(m.info(b), name);
    EXPECT_EQ(m.server.names.at("first"), m.id(b));

    // A failed name request keeps the object the name table holds.
    m.server.fail["request"] = [] { throw trel::exception_named_object_does_not_exist(); };
    trel::obj_ref target;
    EXPECT_THROW(m.model.request(target, name), trel::exception_named_object_does_not_exist);
    EXPECT_EQ(static_cast<part*>(target), b);

    // A refused binding leaves the table as it was.
    part* c = m.make(3);
    m.server.fail["name_map"] = [] { throw trel::exception_concurrent_update(); };
    EXPECT_THROW(m.model.commit(m.info(c), name), trel::exception_concurrent_update);
    target = trel::obj_ref();
    EXPECT_THROW(m.model.request(target, name), trel::exception_named_object_does_not_exist);
    EXPECT_EQ(static_cast<part*>(target), b);
}

TEST(Commit, UpdatedObjectsNamesWhatCommitAllWouldSendAndSendsNothing)
{
    model_with_server m;
    part* pending = m.make(1);
    part* unknown = m.make(2);
    part* stored = m.make(3);
    m.model.commit(m.info(stored));
    pending->next = unknown;
    pending->link = trel::ref<part>(stored);
    m.model.updated(m.info(pending));
    const std::size_t commits = m.server.commits.size();

    std::set<trel::obj_ref> out;
    m.model.updated_objects(out);

    EXPECT_EQ(out, (std::set<trel::obj_ref>{ref_of(pending), ref_of(unknown)}));
    EXPECT_EQ(m.server.commits.size(), commits);
    const trel::ClientObjectInfo* d = m.state(unknown);
    EXPECT_TRUE(d->pending);
    EXPECT_EQ(d->client_version, obj_version(1));
}

TEST(Commit, QueuePushSendsNewObjectsWithoutMarkingThemUpdated)
{
    model_with_server m;
    part* pushed = m.make(1);
    part* reached = m.make(2);
    pushed->next = reached;
    trel::ref<trel::Queue> queue;

    EXPECT_TRUE(m.model.queue_push(queue, m.info(pushed)).good());

    ASSERT_EQ(m.server.queue_pushes.size(), 1u);
    const auto& push = m.server.queue_pushes.front();
    EXPECT_EQ(push.queued, std::vector<obj_id>{m.id(pushed)});
    EXPECT_EQ(push.sent.size(), 2u);
    for (const sent& r : push.sent)
        EXPECT_EQ(r.version, obj_version(0));
    EXPECT_FALSE(m.state(reached)->pending);

    // A refused push leaves the objects to send.
    part* more = m.make(3);
    m.server.fail["queue_push"] = [] { throw trel::exception_concurrent_update(); };
    EXPECT_THROW(m.model.queue_push(queue, m.info(more)), trel::exception_concurrent_update);
    EXPECT_TRUE(m.state(more)->pending);
}

} // namespace commit_test
} // namespace clienttest
