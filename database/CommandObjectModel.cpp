/*
 * Decides, for one connection, which id an object is written under and which object an incoming id
 * stands for. Reading a graph calls internalized per object, which fills both the lasting list
 * _objects and the per-turn map _internalized; resolve_ptrs then uses the map to settle the
 * references, and reset empties it for the next turn. The session's id is kept out of that path,
 * so a request cannot redirect references that name it.
 */
#include "database/CommandObjectModel.h"

#include "rfx/objects/ref.h"

namespace trel {

CommandObjectModel::CommandObjectModel() = default;

CommandObjectModel::~CommandObjectModel() = default;

const object_meta* CommandObjectModel::do_externalize(const obj_ref& r)
{
    // The one header member is overwritten by each call, so the returned pointer describes this
    // object only until the next object is written.
    _header = object_meta(objectid(r), obj_version());
    return &_header;
}

void CommandObjectModel::externalize_ref(const ref_base& r, const obj_ref&) { r.set_model(this); }

void CommandObjectModel::internalized(const obj_ref& r, const object_meta& meta)
{
    if (!r.ptr())
        return;
    // Ids are made in each process on its own: an object of a request may
    // come under the session's id. It is kept under a fresh one, so that
    // the references naming the session still find the session.
    if (meta.id() == _session_id && _session_id != obj_id::null()) {
        if (obj_info* rec = _objects.set_objectid(r, obj_id().generate()))
            rec->model = this;
        // Leaving before the emplace below matters: an entry under the session's id would make
        // resolve_ptrs point the session's references at this object.
        return;
    }
    obj_info* rec = _objects.set_objectid(r, meta.id());
    if (rec)
        rec->model = this;
    // emplace keeps an existing entry: if two objects arrive under id 7, the first stays and
    // resolve_ptrs points references to 7 at it.
    _internalized.emplace(meta.id(), r);
}

void CommandObjectModel::internalize_ref(const ref_base& r, const cls_base&, const obj_id&) { r.set_model(this); }

void CommandObjectModel::internalized_ref(const ref_base& r, const cls_base&, const obj_id&) { r.set_model(this); }

void CommandObjectModel::resolve_ptrs()
{
    for (const auto& [id, object] : _internalized)
        ref_update(id, object);
}

bool CommandObjectModel::post_intl(void* object) { return _post_internalized.insert(object).second; }

obj_ref CommandObjectModel::find(const obj_id& id) { return _objects.object(id); }

obj_ref CommandObjectModel::request(obj_ref& expected, const obj_id& id)
{
    if (_objects.object_info(id))
        expected = _objects.object(id);
    return expected;
}

void CommandObjectModel::reset()
{
    _internalized.clear();
    _post_internalized.clear();
}

obj_id CommandObjectModel::objectid(const obj_ref& r)
{
    const obj_info* rec = objectinfo(r);
    return rec ? rec->id : obj_id::null();
}

obj_info* CommandObjectModel::objectinfo(const obj_ref& r)
{
    if (!r.ptr())
        return nullptr;
    // A reference to a base part and one to the whole object must find the same record, so the
    // lookup uses the complete object and falls back to r when none is given.
    const obj_ref whole = r.get_concrete_ref();
    return _objects.object_info(whole.ptr() ? whole : r);
}

obj_info* CommandObjectModel::objectinfo(obj_id id) { return _objects.object_info(id); }

void CommandObjectModel::setid(const obj_ref& r, obj_id id)
{
    if (r.ptr())
        _objects.set_objectid(r, id);
}

void CommandObjectModel::ref_list(const obj_id& id, ref_base* r) { _objects.ref_list(id, r); }

void CommandObjectModel::ref_delist(const obj_id& id, ref_base* r) { _objects.ref_delist(id, r); }

void CommandObjectModel::ref_update(const obj_id& id, const obj_ref& r) { _objects.ref_update(id, r); }

void CommandObjectModel::ref_free(const obj_id& id, const obj_ref& r)
{
    // The turn's map is cleared of the object first; otherwise a later resolve_ptrs could hand out
    // a reference to a freed object.
    forget_read(r.ptr());
    _objects.ref_free(id, r);
}

void CommandObjectModel::rmobj(const obj_ref& r)
{
    forget_read(r.ptr());
    _objects.remove(r);
}

obj_info* CommandObjectModel::set_objectid(const obj_ref& r, const obj_id& id)
{
    // An object of the turn's request read under the same id (the request
    // that made the session) moves to a fresh one.
    const obj_ref holder = _objects.object(id);
    // Both addresses are compared, so registering the same object again through a base reference
    // does not count as a clash and leaves its record alone.
    if (holder.ptr() && holder.ptr() != r.get_concrete_ref().ptr() && holder.ptr() != r.ptr()) {
        _objects.set_objectid(holder, obj_id().generate());
        forget_read(holder.ptr());
    }
    _session_id = id;
    return _objects.set_objectid(r, id);
}

obj_id CommandObjectModel::hand_out(const obj_ref& r)
{
    const obj_id id = objectid(r);
    if (id != obj_id::null())
        _handed_out.insert_or_assign(id, r);
    return id;
}

obj_ref CommandObjectModel::handed_out(const obj_id& id) const
{
    const auto it = _handed_out.find(id);
    return it == _handed_out.end() ? obj_ref() : it->second;
}

void CommandObjectModel::forget_read(const void* object)
{
    // The map is keyed by id, so finding an address takes a full walk, which also removes an
    // object read under several ids. A null address matches nothing, as internalized stores no
    // null.
    for (auto it = _internalized.begin(); it != _internalized.end();) {
        if (it->second.ptr() == object)
            it = _internalized.erase(it);
        else
            ++it;
    }
}

} // namespace trel
