#include "index/IndexLocks.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <shared_mutex>
#include <string>

#include "error/server_exceptions.h"
#include "index/IndexHost.h"
#include "index/TypeIndex.h"
#include "server/types/DBSession.h"

namespace trel {

std::vector<TypeIndex*> index_upkeep_lock::closure(const std::vector<TypeIndex*>& indices)
{
    std::vector<TypeIndex*> all;
    std::vector<TypeIndex*> todo(indices.begin(), indices.end());
    while (!todo.empty()) {
        TypeIndex* t = todo.back();
        todo.pop_back();
        if (!t || std::find(all.begin(), all.end(), t) != all.end())
            continue;
        all.push_back(t);
        todo.insert(todo.end(), t->parents().begin(), t->parents().end());
    }
    // One order for every upkeep lock, so that two never wait for each other.
    std::sort(all.begin(), all.end(), std::less<TypeIndex*>());
    return all;
}

index_upkeep_lock::index_upkeep_lock(const std::vector<TypeIndex*>& indices) : _held(closure(indices))
{
    std::size_t locked = 0;
    try {
        for (; locked < _held.size(); ++locked)
            _held[locked]->lock().lock();
    } catch (...) {
        while (locked > 0)
            _held[--locked]->lock().unlock();
        throw;
    }
}

index_upkeep_lock::~index_upkeep_lock()
{
    for (auto it = _held.rbegin(); it != _held.rend(); ++it)
        (*it)->lock().unlock();
}

void wait_caught_up(TypeIndex& index, DBSession& session, bool repair)
{
    for (;;) {
        if (index.wait_caught_up(std::chrono::milliseconds(50))) {
            if (!repair)
                return;
            bool needed = false;
            {
                std::shared_lock l(index.lock());
                needed = index.needs_repair();
            }
            if (!needed)
                return;
        } else if (!index.catch_up_abandoned()) {
            session.check_cancel_flag();
            continue;
        } else if (index.catch_up_failure().empty()) {
            // Cut off by a stop: the index would answer wrongly.
            throw exception_operation_cancelled();
        }
        // Failed (its catch-up or its upkeep): rebuilt from the store, or
        // the reason it cannot be now.
        IndexHost* host = index.host();
        if (!repair || !host || !host->repair(index, session)) {
            const std::string why = index.catch_up_failure();
            throw exception_typeindex_init_error(
                "The index could not be brought up to date" + (why.empty() ? std::string() : " (" + why + ")") +
                    "; a query of its class rebuilds it",
                index.clsid(), filepath(index.filename()));
        }
        session.check_cancel_flag();
    }
}

index_read_lock::index_read_lock(TypeIndex& index, IndexHost& host, DBSession& session)
    : _lock(index.lock(), std::defer_lock), _host(host), _session(session)
{
    wait_caught_up(index, session);
    _lock.lock();
    if (!_session.reading.load()) {
        _host.reader_entry(_session);
        _started = true;
    }
    try {
        // Transactions up to the snapshot mark have all finished their
        // upkeep; the index may hold one more whose upkeep is done but which
        // has not finished yet. That one needs no type index lock any more,
        // so it is waited for here, with the lock held so that no later one
        // comes in.
        const std::uint64_t applied = index.applied_txid();
        if (_session.read_txid.load() < applied) {
            _host.wait_snapshot(applied);
            _host.reader_exit(_session);
            _host.reader_entry(_session);
        }
    } catch (...) {
        if (_started)
            _host.reader_exit(_session);
        throw;
    }
    _snapshot = _session.read_txid.load();
}

index_read_lock::~index_read_lock()
{
    if (_started)
        _host.reader_exit(_session);
}

} // namespace trel
