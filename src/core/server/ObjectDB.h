#pragma once
// One open database. So far only what its object store calls: the index
// upkeep after a transaction's record is durable. The database object's
// indices, sessions and in-process client come with it.

#include <vector>

namespace trel {

struct object_tx_details;

class ObjectDB {
public:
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
};

} // namespace trel
