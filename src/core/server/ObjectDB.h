#pragma once
// One open database. So far what its object store and its sessions call:
// the index upkeep after a transaction's record is durable, the set of
// sessions registered with the database, and the client indices of the
// sessions' client records. The database object's files, indices, queues
// and in-process client come with it; once it owns its object store, a
// session registered here is registered with the store as well.

#include <mutex>
#include <set>
#include <shared_mutex>
#include <unordered_set>
#include <vector>

#include "client/types/ClientIx.h"
#include "client/types/DBClient.h"
#include "rfx/ref.h"
#include "src/core/server/types/SessionDatabase.h"

namespace trel {

struct object_tx_details;

class ObjectDB : public SessionDatabase {
public:
    ObjectDB() = default;
    ObjectDB(const ObjectDB&) = delete;
    ObjectDB& operator=(const ObjectDB&) = delete;
    virtual ~ObjectDB() = default;

    // The objects of a committed transaction: each entry whose newest version
    // is not deleted goes into the indices of its class. The transaction is
    // durable when this is called; a failure is the indices' own (they are
    // rebuilt), never the transaction's.
    virtual void update_indices(unsigned long txid, const std::vector<object_tx_details*>& entries)
    {
        (void)txid;
        (void)entries;
    }
    // The objects of a committed delete leave the indices of their classes.
    virtual void indices_erase(unsigned long txid, const std::vector<object_tx_details*>& entries)
    {
        (void)txid;
        (void)entries;
    }

    // Sessions. A session is registered from its connection to the database
    // until it disconnects; registering it twice keeps it once.
    void alloc_session(DBSession& session) override;
    // Releases the index of the session's client record, when the session
    // has one (the record then holds ClientIx::none), and unregisters it.
    void free_session(DBSession& session) override;
    bool has_session(const DBSession& session) const;

    // Client indices: the numbers from 0 up, a released one handed out again
    // before any new number, the smallest first.
    ClientIx alloc_clientix();
    // Releases an index. One that is not in use (released twice, never handed
    // out, or ClientIx::none) is ignored, so it is never handed out twice.
    void free_clientix(ClientIx ix);
    // Gives the client record a fresh index; nothing for a reference that
    // resolves to no record.
    void alloc_client(const ref<DBClient>& client);
    // The number of indices in use.
    std::size_t clients() const;

private:
    mutable std::shared_mutex _session_mutex;
    std::unordered_set<DBSession*> _sessions;
    mutable std::mutex _clientix_mutex;
    std::set<ClientIx> _allocated_clientindices;
    std::set<ClientIx> _free_clientindices;
};

} // namespace trel
