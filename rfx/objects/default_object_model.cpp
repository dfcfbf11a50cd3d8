/*
 * Splits the work between two lists: a lookup by reference goes to the process-wide list, while
 * lookup by id, setting ids, moves, listed references and removals go to the model's own. During a
 * read, made prefetches the address slot that internalized then fills, and post_intl gathers
 * visited addresses until internalize_complete clears them.
 */
#include "rfx/objects/default_object_model.h"

#include <unordered_set>

#include "rfx/objects/object_list.h"
#include "rfx/objects/object_meta.h"

namespace trel {

struct default_object_model::priv {
    std::unordered_set<void*> post_internalized;
    object_list objects;
};

default_object_model::default_object_model() : _p(std::make_unique<priv>()) {}

default_object_model::~default_object_model() = default;

const object_meta* default_object_model::do_externalize(const obj_ref& r)
{
    // Writers on several threads each get their own record.
    static thread_local object_meta header{obj_id::null(), obj_version::base_version()};
    // The next call on this thread overwrites this id, so the returned header must be used before
    // then.
    header.id(objectid(r));
    return &header;
}

void default_object_model::made(const obj_ref& r) { _p->objects.prefetch_address(r.ptr()); }

void default_object_model::internalized(const obj_ref& r, const object_meta& meta)
{
    // A made object is entered with one address probe; any other is first searched for, so an
    // existing record just gets the new id.
    if (meta.made())
        _p->objects.enter_made(r, meta.id());
    else
        _p->objects.set_objectid(r, meta.id());
}

void default_object_model::internalize_complete() { _p->post_internalized.clear(); }

// The insert succeeds only for a new address, so shared or cyclic objects are handled once per
// reading.
bool default_object_model::post_intl(void* object) { return _p->post_internalized.insert(object).second; }

obj_id default_object_model::objectid(const obj_ref& r)
{
    const obj_info* rec = objectinfo(r);
    return rec ? rec->id : obj_id::null();
}

obj_info* default_object_model::objectinfo(const obj_ref& r)
{
    if (!r.ptr())
        return nullptr;
    // Without a descriptor there is no concrete reference, so r itself is looked up.
    const obj_ref whole = r.get_concrete_ref();
    return object_list::instance().object_info(whole.ptr() ? whole : r);
}

obj_info* default_object_model::objectinfo(obj_id id) { return _p->objects.object_info(id); }

void default_object_model::setid(const obj_ref& r, obj_id id)
{
    if (r.ptr())
        _p->objects.set_objectid(r, id);
}

void default_object_model::move_object(const obj_id& id, const obj_ref& r) { _p->objects.move_object(id, r); }

void default_object_model::move_object(void* from, void* to) { _p->objects.move_object(from, to); }

void default_object_model::ref_list(const obj_id& id, ref_base* r) { _p->objects.ref_list(id, r); }

void default_object_model::ref_delist(const obj_id& id, ref_base* r) { _p->objects.ref_delist(id, r); }

void default_object_model::ref_update(const obj_id& id, const obj_ref& r) { _p->objects.ref_update(id, r); }

void default_object_model::ref_free(const obj_id& id, const obj_ref& r) { _p->objects.ref_free(id, r); }

void default_object_model::rmobj(const obj_ref& r) { _p->objects.remove(r); }

void default_object_model::rmobj_r(const obj_ref& r, int flags) { _p->objects.remove_r(r, flags); }

} // namespace trel
