/*
 * Gives index code its view of one database: data, record reads, snapshots and reader entry and
 * exit are passed straight to the store, while serializer lookup is resolved here.
 */
#include "database/StoreIndexHost.h"

#include "store/LockFreeIndex.h"
#include "srl/bin/srl_bin_reg.h"

namespace trel {

// The store, client and registry are not copied, so they must outlive this object; the directory
// is held by value.
StoreIndexHost::StoreIndexHost(DBCache& store, const directory& dir, IndexClient& client,
                               const srl_bin_reg* registry)
    : _store(store), _dir(dir), _client(client), _registry(registry)
{
}

const char* StoreIndexHost::data() const { return _store.data(); }

std::vector<object_tx_details*> StoreIndexHost::read_oi(DBSession& session, const std::vector<obj_id>& ids)
{
    return _store.read_oi(session, ids);
}

std::uint64_t StoreIndexHost::snapshot_txid() const { return _store.snapshot_txid(); }

void StoreIndexHost::reader_entry(DBSession& session) { _store.reader_entry(session); }

void StoreIndexHost::reader_exit(DBSession& session) { _store.reader_exit(session); }

void StoreIndexHost::wait_snapshot(std::uint64_t txid) { _store.wait_snapshot(txid); }

srl_bin_node_class* StoreIndexHost::find_serializer(const srl_id& id) const
{
    // An entry in the database's registry hides one with the same id in the process's; a miss
    // there falls through.
    if (_registry)
        if (srl_bin_node_class* s = _registry->get_srl_no_reconnect(id))
            return s;
    return srl_bin_reg::instance().get_srl_no_reconnect(id);
}

} // namespace trel
