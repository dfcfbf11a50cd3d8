#pragma once
// The bookkeeping of live objects: a record per object, found by id or by
// address, and the references listed under each id. Every object model owns
// one; the process-wide list, object_list::instance(), serves references
// without a model, the free function objectid and the default model's ids.
//
// A list is shared by the threads that use it (the process-wide one by every
// connection thread), so each operation holds the list's own lock. The
// records it hands out stay valid until they are removed; keeping them apart
// between threads is up to the callers.

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "rfx/objects/obj_id.h"
#include "rfx/objects/obj_ref.h"

namespace trel {

class object_model;
class ref_base;

// The base of an object model's per-object data.
class model_data {
public:
    virtual ~model_data();
};

// A recursive lock whose holder takes it again at the cost of a compare and
// a count: a read that holds its list for a batch makes several calls per
// object, each of which takes the lock again.
class list_mutex {
public:
    void lock()
    {
        const std::thread::id me = std::this_thread::get_id();
        // Only this thread ever stores its own id: seeing it means holding.
        if (_owner.load(std::memory_order_relaxed) == me) {
            ++_depth;
            return;
        }
        _mutex.lock();
        _owner.store(me, std::memory_order_relaxed);
        _depth = 1;
    }
    void unlock()
    {
        if (--_depth != 0)
            return;
        _owner.store(std::thread::id(), std::memory_order_relaxed);
        _mutex.unlock();
    }

private:
    std::mutex _mutex;
    std::atomic<std::thread::id> _owner{};
    unsigned _depth = 0;
};

// The record of one live object.
struct obj_info {
    obj_id id;
    obj_ref object;
    // The owning object model and its data for this object; either may be
    // null. Without a model, the record owns the data.
    object_model* model = nullptr;
    model_data* data = nullptr;
};

class object_list {
public:
    object_list();
    // Deletes the records; destroys no object and no data of an owning
    // model.
    virtual ~object_list();
    object_list(const object_list&) = delete;
    object_list& operator=(const object_list&) = delete;

    // The process-wide list, made on first use. It is never destroyed, so
    // references held by static objects can still delist at exit.
    static object_list& instance();

    // Holds the list's lock until the guard goes. A read that enters a batch
    // of records holds it throughout: each operation of the holding thread
    // then takes the lock again at the cost of a count (it is recursive), not
    // of an atomic exchange per object; other threads wait for the batch.
    std::unique_lock<list_mutex> hold() const;

    // The number of records found by id.
    std::size_t size() const;
    // Room for `more` records beyond those there are, made at once: a large
    // read enters its records without growing the indexes step by step.
    void reserve(std::size_t more);

    // The record of that id, or null.
    obj_info* object_info(const obj_id& id) const;
    // The object recorded under that id, or the null reference.
    obj_ref object(const obj_id& id) const;
    // object for each of n ids, into out[0] .. out[n - 1], under one lock.
    void objects(const obj_id* ids, std::size_t n, obj_ref* out) const;
    // Whether a record stands under r's own address (not its complete
    // object's).
    bool has_object_info(const obj_ref& r) const;
    // The record of a live object: found by r's address, then by the address
    // of its complete object, else made for the complete object with a new
    // id. Null for a reference without address.
    obj_info* object_info(const obj_ref& r);
    // The same, telling whether the record was made now.
    obj_info* object_info(const obj_ref& r, bool& made);

    // A new record {id, r, no model, no data} indexed under r's address and
    // id; an address or id already present keeps its earlier record.
    obj_info* mkmeta(const obj_ref& r, const obj_id& id);
    // The same with a newly generated id.
    obj_info* mkmeta(const obj_ref& r);

    // Gives r's record (made if needed) the id and re-indexes it.
    obj_info* set_objectid(const obj_ref& r, const obj_id& id);
    // The same for a complete object a read has just made: its record is
    // made and entered at once, without first looking for one of an object
    // it replaces (an old record found at its address is taken over all the
    // same).
    obj_info* enter_made(const obj_ref& r, const obj_id& id);
    // Starts loading the place an entry under this address will take. A read
    // calls it as it makes an object, so that entering the object once its
    // body is read finds the place in the cache instead of waiting on memory
    // for it (the table of addresses is far larger than the caches).
    void prefetch_address(const void* address) const;
    // The record of id now stands for the object r; null when id has none.
    obj_info* move_object(const obj_id& id, const obj_ref& r);
    // As move_object; a record without an address is not taken out first.
    obj_info* set_objectref(const obj_id& id, const obj_ref& r);
    // The record under from gets the address to; its class stays.
    void move_object(void* from, void* to);

    // Deletes the record found under r's address, handing its data to the
    // owning model's remove (or deleting it when there is no model). The
    // object is not destroyed.
    void dealloc(const obj_ref& r);
    // dealloc of r's complete object, then of r.
    void remove(const obj_ref& r);
    void remove_all();
    // remove for every object reachable from root (walk flags below).
    void remove_r(const obj_ref& root, int flags);
    // Destroys every object recorded by id through its descriptor and empties
    // the list, references included (they are not told).
    void free_all();
    // remove(r); clears the cached pointer of every reference listed under
    // id; destroys r through its descriptor.
    void ref_free(const obj_id& id, const obj_ref& r);

    // References bound to ids; null and not-assigned ids are ignored, and a
    // reference is listed under an id at most once.
    void ref_list(const obj_id& id, ref_base* r);
    void ref_delist(const obj_id& id, ref_base* r);
    // Every reference listed under id caches r; one that answers false is
    // delisted and deleted.
    void ref_update(const obj_id& id, const obj_ref& r);
    // Whether a reference is listed under any id: when none is, updating
    // the references of a whole read has nothing to do.
    bool has_references() const;
    // The ids references are listed under, ascending, into out (emptied
    // first), when there are at most `most` of them; false (out empty) when
    // there are more. A read updates only the references of these ids.
    bool listed_ids(std::vector<obj_id>& out, std::size_t most) const;

private:
    struct priv;
    std::unique_ptr<priv> _p;
};

// The id of a live object in the process-wide list (given on first sight);
// the null id for a reference without address.
obj_id objectid(const obj_ref& r);

} // namespace trel
