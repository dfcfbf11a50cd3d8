#pragma once
// IndexHost over one database's object store: the index files in the
// database directory, records read from the store, serializers from the
// database's registry and else the process's. The in-process client is the
// database object's and is handed in.

#include <mutex>

#include "platform/directory.h"
#include "index/IndexHost.h"

namespace trel {

class DBCache;
class srl_bin_reg;

class StoreIndexHost : public IndexHost {
public:
    // registry: the database's serializer registry, or null for the process's alone.
    StoreIndexHost(DBCache& store, const directory& dir, IndexClient& client, const srl_bin_reg* registry = nullptr);

    IndexClient& dom() override { return _client; }
    directory typeindex_dir() const override { return _dir; }
    directory fieldindex_dir() const override { return _dir; }
    const char* data() const override;
    std::vector<object_tx_details*> read_oi(DBSession& session, const std::vector<obj_id>& ids) override;
    std::uint64_t snapshot_txid() const override;
    void reader_entry(DBSession& session) override;
    void reader_exit(DBSession& session) override;
    void wait_snapshot(std::uint64_t txid) override;
    srl_bin_node_class* find_serializer(const srl_id& id) const override;
    std::mutex& catalogue_mutex() override { return _catalogue; }

private:
    DBCache& _store;
    directory _dir;
    IndexClient& _client;
    const srl_bin_reg* _registry;
    std::mutex _catalogue;
};

} // namespace trel
