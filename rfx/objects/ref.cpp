/*
 * Keeps a smart reference's list entry in step with its target id and model. Both locate the
 * entry, so changing either removes it under the old values before adding it under the new. A live
 * object without an id stays unlisted until it gets one.
 */
#include "rfx/objects/ref.h"

#include "rfx/objects/object_list.h"

namespace trel {

ref_base::ref_base(const obj_ref& r) : _target(r.ptr() ? obj_id::na() : obj_id::null()) { _state.set_uptodate(); }

obj_id ref_base::object_id() const
{
    if (_target == obj_id::na() && _model) {
        _target = _model->objectid(ref_n());
        list(_target, const_cast<ref_base*>(this));
    }
    return _target;
}

void ref_base::object_id(const obj_id& id)
{
    if (id == _target)
        return;
    delist(_target, this);
    _target = id;
    // Cleared before listing: the list may call update_ref, and a later clear would drop the
    // address that call cached.
    clearptr();
    list(_target, this);
}

void ref_base::set_model(object_model* m) const
{
    auto* self = const_cast<ref_base*>(this);
    if (m != _model) {
        // The entry follows the reference to its new model.
        delist(_target, self);
        // list and delist choose their registry from _model, so this assignment must fall between
        // them.
        _model = m;
        list(_target, self);
    }
    // Also reached when m is already the model; a not-assigned target has no entry to remove
    // first.
    if (m && ptr_n() && _target == obj_id::na()) {
        _target = m->objectid(ref_n());
        list(_target, self);
    }
}

void ref_base::list(const obj_id& id, ref_base* r) const
{
    if (!listable(id))
        return;
    if (_model)
        _model->ref_list(id, r);
    else
        object_list::instance().ref_list(id, r);
}

void ref_base::delist(const obj_id& id, ref_base* r) const
{
    if (!listable(id))
        return;
    if (_model)
        _model->ref_delist(id, r);
    else
        object_list::instance().ref_delist(id, r);
}

void ref_base::free() const
{
    // The cached address alone decides; the target id may still be not-assigned.
    if (!ptr_n())
        return;
    if (_model)
        _model->ref_free(_target, ref_n());
    else
        object_list::instance().ref_free(_target, ref_n());
}

obj_id ref_base::query_id(const obj_ref& r) const
{
    const obj_info* rec = object_list::instance().object_info(r);
    return rec ? rec->id : obj_id::null();
}

void ref_base::update(const obj_id& id, const obj_ref& r) { object_list::instance().ref_update(id, r); }

} // namespace trel
