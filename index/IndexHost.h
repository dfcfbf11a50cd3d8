#pragma once
// What the type and field indices need of the database they belong to.
//
// The database object provides it: its in-process client (through which the
// index objects themselves are stored), the directories of the index files,
// read access to its object store and its serializer registry, and the
// catalogue mutex. StoreIndexHost (StoreIndexHost.h) implements everything
// but the client over an object store; the database object can hold one.
//
// Locks, and who takes them (one rule for the database object, the query
// evaluator and the index requests):
//
// - Each type index has a reader-writer lock covering it and its field
//   indices (TypeIndex::lock()). Lookups move B-tree blocks through the
//   block caches, so everything but reading the id set or figures takes it
//   exclusively.
//   * Index upkeep after a commit or delete holds an index_upkeep_lock over
//     the type indices of the transaction's objects; it locks those and all
//     their ancestors at once for the whole transaction. The object store
//     hands transactions to upkeep in number order, one at a time.
//   * Queries, builds and the field-index operations hold an index_read_lock:
//     exclusive, and the session's snapshot brought up to what the index
//     holds, so that a lookup answers exactly for that snapshot.
//   * Listings and readers of the id count may hold the lock shared.
// - The catalogue mutex (catalogue_mutex()) is held while the stored members
//   of index objects change and while they are committed through the
//   client. It is taken before any type index lock and never by upkeep. A
//   commit through the client is never made while a type index lock is
//   held: a commit waits for the upkeep of earlier transactions, which may
//   need that lock.

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "catalogue/DBItemBase.h"
#include "catalogue/option_value.h"
#include "platform/directory.h"
#include "rfx/descriptors/cls_id.h"
#include "rfx/objects/obj_id.h"
#include "rfx/objects/obj_ref.h"
#include "srl/srl_id.h"

namespace trel {

class DBSession;
class TypeIndex;
class srl_bin_node_class;
struct object_tx_details;

// The database's in-process client, as far as the indices use it.
class IndexClient {
public:
    virtual ~IndexClient() = default;
    // The object's id; an object the client does not know yet is registered
    // under a new id.
    virtual obj_id objectid(const obj_ref& object) = 0;
    // Marks the object as changed, so that the next commit that includes it
    // stores it.
    virtual void updated(const obj_ref& object) = 0;
    // Stores the objects, and the unsaved objects they refer to, in one
    // transaction. Called with no type index lock held.
    virtual void commit(const std::vector<obj_ref>& objects) = 0;
    // The client stops knowing an object the indices are about to destroy
    // (a replaced or erased set, an erased field index), so that it never
    // reaches it again. Nothing for a client that keeps no objects.
    virtual void forget(const obj_ref& object) { (void)object; }
};

// The client forgets the option values of an index object, which the
// object destroys itself when they are replaced or when it goes.
inline void forget_option_values(IndexClient& client, const DBItemBase& item)
{
    for (const auto& [key, o] : item.options())
        if (o.value())
            client.forget(
                obj_ref(option_value::kmv_class, const_cast<option_value*>(o.value())).get_concrete_ref());
}

class IndexHost {
public:
    virtual ~IndexHost() = default;

    virtual IndexClient& dom() = 0;

    // What sets this database apart from every other, for the files of its
    // indices to be bound to (0 when the host knows nothing of the kind).
    // Fixed while the database lives; the same in a copy of the database.
    virtual std::uint64_t database_identity() const { return 0; }

    // Where the ".tix" and the ".fix" files lie.
    virtual directory typeindex_dir() const = 0;
    virtual directory fieldindex_dir() const = 0;

    // ---- the object store ----
    // The start of the mapped data file: a stored record at data() + pos.
    virtual const char* data() const = 0;
    // The entries of the ids, in ascending id order; the session reads.
    virtual std::vector<object_tx_details*> read_oi(DBSession& session, const std::vector<obj_id>& ids) = 0;
    // The snapshot mark: every transaction up to it is finished.
    virtual std::uint64_t snapshot_txid() const = 0;
    // Starts and ends a read of the session at the current snapshot mark.
    virtual void reader_entry(DBSession& session) = 0;
    virtual void reader_exit(DBSession& session) = 0;
    // Returns once the snapshot mark is at least txid, a number already
    // handed out.
    virtual void wait_snapshot(std::uint64_t txid) = 0;

    // The serializer with the id, from the database's registry or else the
    // process's; null when neither knows it. Never reconnects one.
    virtual srl_bin_node_class* find_serializer(const srl_id& id) const = 0;

    // Calls use with a serializer of the class for a type index that holds
    // no object yet: one a client sent, or else one built from the
    // description the database keeps of a defined class; false when there
    // is neither.
    // The serializer lives for the call only. Called under the catalogue mutex.
    virtual bool with_class_serializer(const cls_id& cls,
                                           const std::function<void(const srl_bin_node_class&)>& use)
    {
        (void)cls;
        (void)use;
        return false;
    }

    virtual std::mutex& catalogue_mutex() = 0;

    // Rebuilds the index from the store as a whole, for a reader that met it
    // needing that (TypeIndex::needs_repair: its restart's catch-up failed,
    // or upkeep of one of its field indices did, as on a full disk). Returns
    // once it answers; raises why when it cannot be rebuilt now, and the
    // session's interrupt. False when this host rebuilds nothing.
    virtual bool repair(TypeIndex& index, DBSession& session)
    {
        (void)index;
        (void)session;
        return false;
    }
};

} // namespace trel
