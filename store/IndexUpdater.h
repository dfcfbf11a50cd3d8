#pragma once
// What the object store asks of a database's indices: once a transaction is
// durable, the store hands its changed objects over, one transaction at a
// time and in number order, on any of the committing threads. The database object answers it; the store knows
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
    // Whether upkeep leaves out the commit the calling thread is making.
    // Asked on the committing thread; the two calls above may run on
    // another committing thread.
    virtual bool passes_over_this_thread() const { return false; }

protected:
    // Never deleted through this interface.
    ~IndexUpdater() = default;
};

} // namespace trel
