#pragma once
// What the object store asks of a database's indices: once a transaction is
// durable, the store hands its changed objects over, one transaction at a
// time and in number order. The database object answers it; the store knows
// the indices only through this.

#include <vector>

namespace trel {

struct object_tx_details;

class IndexUpdater {
public:
    // Every entry whose newest version is not deleted goes into the indices
    // of its class.
    virtual void update_indices(unsigned long txid, const std::vector<object_tx_details*>& entries) = 0;
    // Every entry whose newest version is deleted leaves them.
    virtual void indices_erase(unsigned long txid, const std::vector<object_tx_details*>& entries) = 0;

protected:
    // Never deleted through this interface.
    ~IndexUpdater() = default;
};

} // namespace trel
