#include "rfx/objects/object_list.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "rfx/containers/block_pool.h"
#include "rfx/objects/object_model.h"
#include "rfx/containers/open_table.h"
#include "rfx/objects/ref.h"
#include "rfx/objects/ref_set.h"
#include "rfx/objects/reference_walk.h"

namespace trel {

model_data::~model_data() = default;

namespace {

bool listable(const obj_id& id) { return id != obj_id::null() && id != obj_id::na(); }

bool is_null(const obj_ref& r) { return r.cls() == nullptr && r.ptr() == nullptr; }

void destroy_object(const obj_ref& r)
{
    if (r.cls() && r.ptr())
        r.cls()->destroy(r.ptr());
}

// The complete objects that the owning pointers of the given objects hold.
// Only classes that can hold one are walked, each class asked once.
template <class Records>
std::unordered_set<const void*> owned_by_others(const Records& records)
{
    std::unordered_set<const void*> owned;
    std::unordered_map<const cls_base*, bool> owns;
    std::vector<obj_ref> targets;
    for (const auto* rec : records) {
        const obj_ref& r = rec->object;
        if (!r.cls() || !r.ptr())
            continue;
        auto [it, added] = owns.try_emplace(r.cls(), false);
        if (added)
            it->second = cls_has_pointer(*r.cls(), walk_owning);
        if (!it->second)
            continue;
        targets.clear();
        references_object(r, targets, walk_owning);
        for (const obj_ref& t : targets)
            owned.insert(t.ptr());
    }
    return owned;
}

} // namespace

struct object_list::priv {
    // Recursive: a model's remove, a reference's update_ref or an object's
    // destructor may come back to the same list on the same thread.
    mutable list_mutex mutex;
    // A record with its place in `records`, so that it leaves in constant
    // time without a hash set's node per record.
    struct record : obj_info {
        std::size_t slot = 0;
        // by_id finds this record (and not another under its id): kept
        // here, so that taking records out costs no lookup.
        bool found_by_id = false;
    };
    // Every record the list made, whether or not an index still finds it.
    std::vector<record*, large_allocator<record*>> records;
    // Where records live: blocks of them (a read of n objects reserves its
    // n records in one block), the places of dropped records taken again.
    block_pool<record> pool;
    // Open tables: a read enters, finds and drops entries per object.
    open_table<obj_id, obj_info*, grouped_id_hash> by_id{obj_id(~std::uint64_t(0))};
    // Where the id a look-up by id last missed would go: a read looks each
    // record's id up, then enters the object it made under it.
    open_table<obj_id, obj_info*, grouped_id_hash>::place missed_id;
    open_table<const void*, obj_info*, grouped_address_hash> by_address{nullptr};
    using ref_map = std::unordered_map<obj_id, ref_set, obj_id::hash_t>;
    ref_map refs;
    // The entry last looked up, while `last_refs_known`: every request lists
    // and delists references under the one id of its session.
    ref_map::iterator last_refs;
    bool last_refs_known = false;

    ref_map::iterator find_refs(const obj_id& id)
    {
        if (last_refs_known && last_refs->first == id)
            return last_refs;
        const auto it = refs.find(id);
        if (it != refs.end()) {
            last_refs = it;
            last_refs_known = true;
        }
        return it;
    }
    // Entering an id may rehash, which leaves no other iterator valid: the
    // one remembered is the entry's.
    ref_set& refs_of(const obj_id& id)
    {
        if (last_refs_known && last_refs->first == id)
            return last_refs->second;
        last_refs = refs.try_emplace(id).first;
        last_refs_known = true;
        return last_refs->second;
    }
    void drop_refs(ref_map::iterator it)
    {
        if (last_refs_known && it == last_refs)
            last_refs_known = false;
        refs.erase(it);
    }
    void clear_refs()
    {
        refs.clear();
        last_refs_known = false;
    }

    obj_info* find_address(const void* p) const
    {
        obj_info* const* rec = by_address.find(p);
        return rec ? *rec : nullptr;
    }

    obj_info* find_id(const obj_id& id) const
    {
        obj_info* const* rec = by_id.find(id);
        return rec ? *rec : nullptr;
    }

    // Takes the record out of both indexes where it stands.
    void unindex(obj_info* info)
    {
        auto* rec = static_cast<record*>(info);
        if (rec->found_by_id) {
            by_id.erase(rec->id);
            rec->found_by_id = false;
        }
        if (find_address(rec->object.ptr()) == rec)
            by_address.erase(rec->object.ptr());
    }

    // Enters the record under its id and its object's address, where no
    // other record stands. The address it is entered under is always its
    // object's, so unindex finds it again; a record without an object is
    // found by id only.
    void index(obj_info* info)
    {
        auto* rec = static_cast<record*>(info);
        if (!rec->found_by_id)
            rec->found_by_id = by_id.try_emplace(rec->id, rec).second;
        if (rec->object.ptr())
            by_address.try_emplace(rec->object.ptr(), rec);
    }

    record* take(const obj_ref& r, const obj_id& id)
    {
        record* rec = pool.take();
        rec->id = id;
        rec->object = r;
        rec->slot = records.size();
        rec->found_by_id = false;
        records.push_back(rec);
        return rec;
    }

    obj_info* make(const obj_ref& r, const obj_id& id)
    {
        record* rec = take(r, id);
        index(rec);
        return rec;
    }

    // Gives r's record (made if needed) the id and re-indexes it.
    obj_info* set_id(const obj_ref& r, const obj_id& id)
    {
        obj_ref whole;
        obj_info* rec = existing(r, whole);
        if (!rec)
            return make(whole, id);
        unindex(rec);
        rec->id = id;
        index(rec);
        return rec;
    }

    // The record standing for r (under its address or its complete
    // object's), or null.
    obj_info* existing(const obj_ref& r, obj_ref& whole) const
    {
        if (obj_info* rec = find_address(r.ptr()))
            return rec;
        whole = r.get_concrete_ref();
        if (!whole.ptr())
            whole = r;
        return find_address(whole.ptr());
    }

    obj_info* info(const obj_ref& r, bool& made)
    {
        made = false;
        if (!r.ptr())
            return nullptr;
        obj_ref whole;
        if (obj_info* rec = existing(r, whole))
            return rec;
        made = true;
        return make(whole, obj_id().generate());
    }

    // Takes the record out of `records` (the last one takes its place) and
    // gives its place back to the pool.
    void forget(record* rec)
    {
        record* last = records.back();
        records[rec->slot] = last;
        last->slot = rec->slot;
        records.pop_back();
        // The last record gone, every place is free: the blocks stay for the
        // next records, as after free_all (a paged read enters each page's
        // reply and drops it again; clearing made the next page's room anew).
        if (records.empty())
            pool.recycle();
        else
            pool.give(rec);
    }

    // Data of an owning model has been handed to the model before.
    void erase(obj_info* rec)
    {
        unindex(rec);
        delete rec->data;
        rec->data = nullptr;
        rec->object = obj_ref::null();
        forget(static_cast<record*>(rec));
    }

    void dealloc(const obj_ref& r)
    {
        if (!r.ptr())
            return;
        obj_info* rec = find_address(r.ptr());
        if (!rec)
            return;
        if (rec->model) {
            rec->model->remove(rec->data);
            rec->data = nullptr;
        }
        // The model's remove may have removed the record itself.
        if (find_address(r.ptr()) != rec)
            return;
        by_address.erase(r.ptr());
        erase(rec);
    }

    void remove(const obj_ref& r)
    {
        dealloc(r.get_concrete_ref());
        dealloc(r);
    }
};

object_list::object_list() : _p(std::make_unique<priv>()) {}

object_list::~object_list()
{
    for (priv::record* rec : _p->records)
        if (!rec->model)
            delete rec->data;
}

object_list& object_list::instance()
{
    static object_list* const list = new object_list;
    return *list;
}

std::unique_lock<list_mutex> object_list::hold() const { return std::unique_lock(_p->mutex); }

std::size_t object_list::size() const
{
    std::lock_guard g(_p->mutex);
    return _p->by_id.size();
}

void object_list::reserve(std::size_t more)
{
    std::lock_guard g(_p->mutex);
    if (_p->records.capacity() < _p->records.size() + more)
        _p->records.reserve(std::max(_p->records.size() + more, 2 * _p->records.size()));
    _p->pool.reserve(more);
    _p->by_id.reserve(more);
    _p->by_address.reserve(more);
}

obj_info* object_list::object_info(const obj_id& id) const
{
    std::lock_guard g(_p->mutex);
    obj_info* const* rec = _p->by_id.find(id, _p->missed_id);
    return rec ? *rec : nullptr;
}

obj_ref object_list::object(const obj_id& id) const
{
    std::lock_guard g(_p->mutex);
    const obj_info* rec = _p->find_id(id);
    return rec ? rec->object : obj_ref::null();
}

void object_list::objects(const obj_id* ids, std::size_t n, obj_ref* out) const
{
    // The homes of the ids a few places ahead are loaded while this one is
    // looked up: the table is far larger than the caches.
    constexpr std::size_t ahead = 8;
    std::lock_guard g(_p->mutex);
    for (std::size_t i = 0; i < n && i < ahead; ++i)
        _p->by_id.prefetch(ids[i]);
    for (std::size_t i = 0; i < n; ++i) {
        if (i + ahead < n)
            _p->by_id.prefetch(ids[i + ahead]);
        const obj_info* rec = _p->find_id(ids[i]);
        out[i] = rec ? rec->object : obj_ref::null();
    }
}

bool object_list::has_object_info(const obj_ref& r) const
{
    if (is_null(r))
        return false;
    std::lock_guard g(_p->mutex);
    return _p->find_address(r.ptr()) != nullptr;
}

obj_info* object_list::object_info(const obj_ref& r)
{
    bool made = false;
    return object_info(r, made);
}

obj_info* object_list::object_info(const obj_ref& r, bool& made)
{
    std::lock_guard g(_p->mutex);
    return _p->info(r, made);
}

obj_info* object_list::mkmeta(const obj_ref& r, const obj_id& id)
{
    std::lock_guard g(_p->mutex);
    return _p->make(r, id);
}

obj_info* object_list::mkmeta(const obj_ref& r) { return mkmeta(r, obj_id().generate()); }

obj_info* object_list::set_objectid(const obj_ref& r, const obj_id& id)
{
    std::lock_guard g(_p->mutex);
    if (!r.ptr())
        return nullptr;
    return _p->set_id(r, id);
}

obj_info* object_list::enter_made(const obj_ref& r, const obj_id& id)
{
    std::lock_guard g(_p->mutex);
    if (!r.ptr())
        return nullptr;
    // One probe finds the address free and takes its slot. A record already
    // there stands for an object that was at this address before and went
    // without a word to the list: this object takes it over, as set_objectid
    // would.
    priv::record* rec = _p->take(r, id);
    if (!_p->by_address.try_emplace(r.ptr(), rec).second) {
        _p->forget(rec);
        return _p->set_id(r, id);
    }
    rec->found_by_id = _p->by_id.try_emplace(id, rec, _p->missed_id).second;
    return rec;
}

void object_list::prefetch_address(const void* address) const
{
    std::lock_guard g(_p->mutex);
    _p->by_address.prefetch(address);
}

obj_info* object_list::move_object(const obj_id& id, const obj_ref& r)
{
    std::lock_guard g(_p->mutex);
    obj_info* rec = _p->find_id(id);
    if (!rec)
        return nullptr;
    _p->unindex(rec);
    rec->object = r;
    _p->index(rec);
    return rec;
}

obj_info* object_list::set_objectref(const obj_id& id, const obj_ref& r)
{
    std::lock_guard g(_p->mutex);
    obj_info* rec = _p->find_id(id);
    if (!rec)
        return nullptr;
    if (rec->object.ptr())
        _p->unindex(rec);
    rec->object = r;
    _p->index(rec);
    return rec;
}

void object_list::move_object(void* from, void* to)
{
    std::lock_guard g(_p->mutex);
    obj_info* rec = _p->find_address(from);
    if (!rec)
        return;
    _p->by_address.erase(from);
    _p->unindex(rec);
    rec->object = obj_ref(rec->object.cls(), to);
    _p->index(rec);
}

void object_list::dealloc(const obj_ref& r)
{
    std::lock_guard g(_p->mutex);
    _p->dealloc(r);
}

void object_list::remove(const obj_ref& r)
{
    std::lock_guard g(_p->mutex);
    _p->remove(r);
}

void object_list::remove_all()
{
    std::lock_guard g(_p->mutex);
    std::vector<obj_ref> objects;
    objects.reserve(_p->by_address.size());
    _p->by_address.for_each([&](const void*, obj_info* rec) { objects.push_back(rec->object); });
    for (const obj_ref& r : objects)
        _p->remove(r);
}

void object_list::remove_r(const obj_ref& root, int flags)
{
    std::vector<obj_ref> reached;
    references_of_type(root, reached, flags);
    std::lock_guard g(_p->mutex);
    for (const obj_ref& r : reached)
        _p->remove(r);
}

void object_list::free_all()
{
    // The objects are destroyed once the list is empty and unlocked: their
    // destructors may delist references or look the list up. The records
    // leave the list and name the objects to destroy, in the order they were
    // made (which the allocator prefers to the tables' order), without a copy
    // of them; their places stay the pool's until the objects are gone.
    std::vector<priv::record*, large_allocator<priv::record*>> records;
    {
        std::lock_guard g(_p->mutex);
        for (priv::record* rec : _p->records) {
            if (!rec->model)
                delete rec->data;
            rec->data = nullptr;
            // Only the object a record found by id stands for is destroyed,
            // once.
            if (!rec->found_by_id)
                rec->object = obj_ref::null();
        }
        records.swap(_p->records);
        _p->by_id.clear();
        _p->by_address.clear();
        _p->clear_refs();
    }
    // An object another listed object owns (through a std::unique_ptr, alone
    // or in a container) dies with its owner: destroyed on its own as well,
    // it would be freed twice. Which ones is settled before any is destroyed.
    const std::unordered_set<const void*> owned = owned_by_others(records);
    if (!owned.empty())
        for (priv::record* rec : records)
            if (rec->object.ptr() && owned.contains(rec->object.get_concrete_ref().ptr()))
                rec->object = obj_ref::null();
    for (const priv::record* rec : records)
        destroy_object(rec->object);
    // The places go back to the pool; its blocks and the room of the list of
    // records are kept for the next read, unless records were made meanwhile.
    std::lock_guard g(_p->mutex);
    if (_p->records.empty()) {
        _p->pool.recycle();
        records.clear();
        _p->records.swap(records);
    } else {
        for (priv::record* rec : records)
            _p->pool.give(rec);
    }
}

void object_list::ref_free(const obj_id& id, const obj_ref& r)
{
    {
        std::lock_guard g(_p->mutex);
        _p->remove(r);
        if (listable(id))
            if (auto it = _p->find_refs(id); it != _p->refs.end())
                it->second.for_each([](ref_base* ref) { ref->clearptr(); });
    }
    destroy_object(r);
}

void object_list::ref_list(const obj_id& id, ref_base* r)
{
    if (!listable(id))
        return;
    std::lock_guard g(_p->mutex);
    _p->refs_of(id).insert(r);
}

void object_list::ref_delist(const obj_id& id, ref_base* r)
{
    if (!listable(id))
        return;
    std::lock_guard g(_p->mutex);
    auto it = _p->find_refs(id);
    if (it == _p->refs.end())
        return;
    it->second.erase(r);
    // An id nobody refers to any more keeps no entry, so a long-lived list
    // does not grow with every id it ever saw.
    if (it->second.empty())
        _p->drop_refs(it);
}

void object_list::ref_update(const obj_id& id, const obj_ref& r)
{
    if (!listable(id))
        return;
    std::lock_guard g(_p->mutex);
    auto it = _p->find_refs(id);
    if (it == _p->refs.end())
        return;
    // update_ref runs under the lock, so a reference being destroyed on
    // another thread waits in its delist until this is done.
    std::vector<ref_base*> listed;
    it->second.for_each([&](ref_base* ref) { listed.push_back(ref); });
    std::vector<ref_base*> dropped;
    for (ref_base* ref : listed)
        if (!ref->update_ref(r))
            dropped.push_back(ref);
    if (dropped.empty())
        return;
    // Out of the set first: deleting a reference delists it, which may drop
    // the set.
    it = _p->find_refs(id);
    if (it != _p->refs.end()) {
        for (ref_base* ref : dropped)
            it->second.erase(ref);
        if (it->second.empty())
            _p->drop_refs(it);
    }
    for (ref_base* ref : dropped)
        delete ref;
}

bool object_list::has_references() const
{
    std::lock_guard g(_p->mutex);
    return !_p->refs.empty();
}

bool object_list::listed_ids(std::vector<obj_id>& out, std::size_t most) const
{
    out.clear();
    std::lock_guard g(_p->mutex);
    if (_p->refs.size() > most)
        return false;
    for (const auto& [id, set] : _p->refs)
        out.push_back(id);
    std::sort(out.begin(), out.end());
    return true;
}

obj_id objectid(const obj_ref& r)
{
    if (!r.ptr())
        return obj_id::null();
    const obj_info* rec = object_list::instance().object_info(r);
    return rec ? rec->id : obj_id::null();
}

} // namespace trel
