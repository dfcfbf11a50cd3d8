#pragma once
// The two ways a thread holds type indices (the rules are in IndexHost.h).
//
// index_upkeep_lock: the upkeep of one committed transaction. It locks the
// given type indices and every ancestor of theirs exclusively, all at once
// and in one global order, and holds them until the whole transaction's
// objects went in (or out). A transaction that has released its upkeep lock
// needs no type index lock again, which is what lets a reader wait for it
// while holding one.
//
// index_read_lock: a query, a build or a change of field indices on one type
// index. It locks the index exclusively (lookups move B-tree blocks through
// the cache) and makes the session read at a snapshot for which the index
// answers exactly: the index holds the objects of every transaction up to
// the session's snapshot and of none after it. A session that was not
// reading starts a read for as long as the lock is held; one that was
// reading at an older snapshot than the index holds reads on at a newer one
// (what it read before belongs to the old snapshot and is not to be used).

#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <vector>

namespace trel {

class DBSession;
class IndexHost;
class TypeIndex;

// Returns once the index is not held by a restart's catch-up; the session's
// interrupt (or the server's stop), or a catch-up cut off by a stop before
// it finished the index, ends the wait with exception_operation_cancelled.
// With repair, an index whose catch-up failed, or that needs rebuilding for
// another reason (TypeIndex::needs_repair), is rebuilt by its host first;
// without, or when that fails, exception_typeindex_init_error says why it
// does not answer. Called before any type index lock is taken; with repair,
// with no lock of the database held (a query's root).
void wait_caught_up(TypeIndex& index, DBSession& session, bool repair = false);

class index_upkeep_lock {
public:
    explicit index_upkeep_lock(const std::vector<TypeIndex*>& indices);
    ~index_upkeep_lock();
    index_upkeep_lock(const index_upkeep_lock&) = delete;
    index_upkeep_lock& operator=(const index_upkeep_lock&) = delete;

    // The indices held, in locking order.
    const std::vector<TypeIndex*>& held() const { return _held; }

    // The given indices and all their ancestors, each once, in locking order.
    static std::vector<TypeIndex*> closure(const std::vector<TypeIndex*>& indices);

private:
    std::vector<TypeIndex*> _held;
};

class index_read_lock {
public:
    index_read_lock(TypeIndex& index, IndexHost& host, DBSession& session);
    // Unlocks; ends the read it started.
    ~index_read_lock();
    index_read_lock(const index_read_lock&) = delete;
    index_read_lock& operator=(const index_read_lock&) = delete;

    // The snapshot the index answers for.
    std::uint64_t snapshot() const { return _snapshot; }

private:
    std::unique_lock<std::shared_mutex> _lock;
    IndexHost& _host;
    DBSession& _session;
    bool _started = false;
    std::uint64_t _snapshot = 0;
};

} // namespace trel
