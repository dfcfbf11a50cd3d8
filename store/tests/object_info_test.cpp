// The server's per-object record: lock bookkeeping by session, the two state
// slots and the write cycle, client versions, referenced ids, and its
// reflected member tables (which feed the stored serializer).

#include <gtest/gtest.h>

#include "error/server_exceptions.h"
#include "server/types/DBSession.h"
#include "store/ObjectInfo.h"

namespace {

using trel::ObjectInfo;
using trel::obj_id;
using trel::obj_version;
constexpr std::uint64_t none = ObjectInfo::no_session;

TEST(ObjectInfoLocks, ReadAndWriteLocksAreBookkeepingBySession)
{
    ObjectInfo o;
    EXPECT_FALSE(o.has_lock());
    EXPECT_TRUE(o.writelock().is_locked(none)) << "a free write lock is held by no session";
    // The first read lock on a free record reports 2; the one taken while session 2 holds the
    // write lock reports 1. Both are taken, while a refused write lock reports 0.
    EXPECT_EQ(o.rlock(1), 2);
    EXPECT_EQ(o.wlock(2), 1) << "read locks never block the write lock";
    EXPECT_EQ(o.rlock(3), 1) << "and the write lock never blocks readers";
    EXPECT_EQ(o.wlock(4), 0) << "another session holds it";
    EXPECT_TRUE(o.writelock().is_locked(2));
    EXPECT_EQ(o.wlock(2), 1) << "the holder takes it again";
    o.wunlock(4);
    EXPECT_TRUE(o.writelock().is_locked(2)) << "a session that does not hold it cannot free it";
    // Session 2 took the write lock twice, and one unlock frees it: unlike read locks, it is not
    // counted.
    o.wunlock(2);
    EXPECT_FALSE(o.writelock().is_locked());
    o.runlock(1);
    o.runlock(3);
    EXPECT_FALSE(o.has_lock());

    // Twice for one session: counted twice, one bit; the second unlock reports and still counts down.
    o.rlock(5);
    o.rlock(5);
    EXPECT_EQ(o.readlocks().rlocks(), 2u);
    o.runlock(5);
    o.runlock(5);
    EXPECT_EQ(o.readlocks().rlocks(), 0u);
    o.runlock(5);
    EXPECT_EQ(o.readlocks().rlocks(), 0u) << "no count below zero";
    o.rlock(none);
    EXPECT_EQ(o.readlocks().rlocks(), 0u) << "no session takes no read lock";
    // With no session, a read lock is quietly ignored but a write lock throws, and the lock stays
    // free after the throw.
    EXPECT_THROW(o.wlock(none), trel::exception_assert_failed);
    EXPECT_FALSE(o.writelock().is_locked());
    // Session indices past the first 64 are kept, not written outside the bitmap.
    o.rlock(200);
    EXPECT_TRUE(o.readlocks().is_locked(200));
}

// Changes go to the write state and show only after wcommit exchanges the two slots. Here
// wrollback comes after a commit, so it exchanges them back.
TEST(ObjectInfoStates, WriteCycleClientVersionsAndReferencedIds)
{
    ObjectInfo o(obj_id(0x10), obj_id(0x77));
    EXPECT_EQ(o.id(), obj_id(0x10));
    EXPECT_EQ(o.cuser(), obj_id(0x77));
    o.wbegin(1);
    o.runtime_version(obj_version(3));
    o.mark_deleted(obj_id(0x99));
    EXPECT_FALSE(o.is_deleted()) << "only the write state is marked";
    o.wcommit(1);
    EXPECT_TRUE(o.is_deleted());
    EXPECT_EQ(o.runtime_version(), obj_version(3));
    EXPECT_EQ(o.duser(), obj_id(0x99));
    o.wrollback(1);
    EXPECT_FALSE(o.is_deleted()) << "a second exchange makes the earlier state current again";

    o.wlock(1);
    o.alloc_clientversion(1, 3);
    // The argument is the highest index, not a count: 3 gives slots 0 to 3.
    EXPECT_EQ(o.client_version_count(), 4u);
    o.clientversion(1, 1, obj_version(5), obj_version(6));
    EXPECT_EQ(o.clientversions(1, 1).first, obj_version(5));
    // Asking for a lower index clears that slot back to -1 but does not shrink the list, which
    // still has four slots in the size check below.
    o.alloc_clientversion(1, 1);
    EXPECT_EQ(o.clientversions(1, 1).first, obj_version(-1));
    EXPECT_THROW(o.clientversions(1, 9), trel::exception_assert_failed);
    // Session 1 holds the write lock, which does not stand in for a read lock.
    EXPECT_THROW(o.free_clientversion(1, 0), trel::exception_assert_failed) << "needs a read lock";
    // Index 4 is one past the last slot; this query answers false and does not throw.
    EXPECT_FALSE(o.has_clientversions(1, 4));

    o.referenced_ids(1, {obj_id(5), obj_id(2), obj_id(5)});
    // The list is sorted on the way in and keeps the duplicate, so its length stays 3.
    EXPECT_EQ(o.write_state()._ptr_referenced_ids, (std::vector<obj_id>{obj_id(2), obj_id(5), obj_id(5)}));
    o.wcommit(1);
    trel::DBSession session;
    std::vector<obj_id> out;
    EXPECT_THROW(o.ptr_referenced_ids(session, 2, out), trel::exception_assert_failed);
    o.rlock(2);
    o.ptr_referenced_ids(session, 2, out);
    EXPECT_EQ(out.size(), 3u);
    // Adds 24 bytes for three referenced ids and 32 for four client version slots to the size of
    // the record itself.
    EXPECT_EQ(o.objectinfo_size().value(), std::int64_t(sizeof(ObjectInfo) + 8 * 3 + 8 * 4));

    const ObjectInfo copy(o);
    EXPECT_EQ(copy.id(), obj_id::null()) << "a copy is a new, empty record";
}

TEST(ObjectInfoReflection, MemberTablesInStoredOrder)
{
    auto names = [](const auto& c) {
        std::vector<std::string> out;
        for (const auto* m : c.get_members())
            out.push_back(m->name().text());
        return out;
    };
    // The vectors are compared whole, so adding, renaming or moving a member fails here; the order
    // matters because the stored serializer is fed from these tables.
    EXPECT_EQ(names(ObjectInfo::kmv_class),
              (std::vector<std::string>{"_immutable_state", "_mutable_state_instances", "_mutable_state_index"}));
    EXPECT_EQ(names(ObjectInfo::ImmutableState::kmv_class), (std::vector<std::string>{"_id", "_typeid", "_ctime"}));
    EXPECT_EQ(names(ObjectInfo::MutableState::kmv_class),
              (std::vector<std::string>{"_atime", "_auser", "_srl_id", "_ptr_referenced_ids", "_runtime_version",
                                        "_storage_version", "_mtime", "_muser", "_dtime", "_duser", "_deleted",
                                        "_mtxid"}));
}

} // namespace
