/*
 * Three handlers turn a field that refers to an object into the id of its target and back. When
 * writing, raw pointers and object references put down the id and then pass the complete object
 * behind the field to _owner.queue, while smart references only report to the model. When reading,
 * the first two give the old target to _owner.release_target and register the emptied field with
 * pending_pointer. A smart reference takes its id directly and tells _owner which class to expect
 * under it.
 */
#include "srl/xml/srl_node_pointers.h"

#include <string>

#include "rfx/descriptors/cls_objref.h"
#include "rfx/descriptors/cls_pointer_base.h"
#include "rfx/descriptors/cls_ref_base.h"
#include "rfx/descriptors/cls_reg.h"
#include "rfx/objects/object_list.h"
#include "rfx/objects/ref.h"
#include "srl/xml/srl_xml_priv.h"

namespace trel {

namespace {

void write_id(std::ostream& os, const obj_id& id) { os << static_cast<std::string>(id); }

// The element text as an object id: hexadecimal, anything else ends it; no
// digit gives the null id.
obj_id id_of(const std::string& text) { return obj_id(text); }

} // namespace

// Raw pointers.

bool srl_node_ptr::can_externalize(const cls_base& cls) const { return cls.is_pointer(); }

bool srl_node_ptr::can_internalize(const cls_id& stored, const cls_base& cls) const
{
    // Only the pointer kind is compared here; the pointed-to classes are not.
    return cls_reg::get_cls(stored).is_pointer() && cls.is_pointer();
}

void srl_node_ptr::externalize(std::ostream& os, const cls_base& cls, const void* value)
{
    const auto& pc = dynamic_cast<const cls_pointer_base&>(cls);
    const void* target = pc.get(value);
    const cls_base* declared = pc.get_pointed_t();
    if (!target || !declared) {
        write_id(os, obj_id::null());
        return;
    }
    object_model& model = _owner.model();
    const obj_ref r(declared, const_cast<void*>(target));
    // The id is written before the checks below, so a target that resolves to no complete object
    // still leaves its id in the text but is not queued.
    write_id(os, model.objectid(r));
    const obj_ref o = model.object(r);
    if (!o.ptr())
        return;
    // The field may point to a base part of a larger object; what gets queued is the complete
    // object, under its concrete class.
    const obj_ref whole = o.get_concrete_ref();
    if (!whole.ptr())
        return;
    _owner.queue(whole);
    model.externalized_ptr(whole);
}

void srl_node_ptr::internalize(std::istream& is, const external_class_desc&, const cls_base& cls, void* value)
{
    const auto& pc = dynamic_cast<const cls_pointer_base&>(cls);
    const cls_base* declared = pc.get_pointed_t();
    // The target the field held before (one its object was built with) is
    // the reader's to destroy.
    if (void* old = pc.release(value); old && declared) {
        // The old target may be known only through a base class. Its concrete class and full
        // address are worked out first, so that the whole object is handed over; if the cast gives
        // null, the declared class and the original address serve instead.
        const cls_base& concrete = declared->get_concrete_type(old);
        void* whole = declared->cast_down_base(concrete, old);
        if (whole)
            _owner.release_target(concrete, whole);
        else
            _owner.release_target(*declared, old);
    }
    const obj_id id = id_of(read_text(is));
    if (id == obj_id::null())
        return;
    // The address of the field itself is queued, so whatever holds the field must not move until
    // the reader has set it.
    _owner.pending_pointer(id, cls, value, declared);
    _owner.model().internalized_ptr(cls, id);
}

// Smart references.

bool srl_node_ref::can_externalize(const cls_base& cls) const { return cls.is_ref(); }

bool srl_node_ref::can_internalize(const cls_id& stored, const cls_base& cls) const
{
    return cls_reg::get_cls(stored).is_ref() && cls.is_ref();
}

void srl_node_ref::externalize(std::ostream& os, const cls_base& cls, const void* value)
{
    const ref_base* b = dynamic_cast<const cls_ref_base&>(cls).get_ref_base(value);
    object_model& model = _owner.model();
    model.externalize_ref(*b, b->ref_n());
    // Read after externalize_ref, so a change that call makes to the id shows in the text.
    const obj_id id = b->object_id();
    write_id(os, id);
    if (id != obj_id::null())
        model.externalized_ref(*b, b->ref_n());
}

void srl_node_ref::internalize(std::istream& is, const external_class_desc&, const cls_base& cls, void* value)
{
    const auto& rc = dynamic_cast<const cls_ref_base&>(cls);
    ref_base* b = rc.get_ref_base(value);
    const obj_id id = id_of(read_text(is));
    // Set for a null id too, so an old target does not survive; only the steps after the check are
    // skipped.
    b->object_id(id);
    const cls_base* target = rc.get_pointed_t();
    if (id == obj_id::null() || !target)
        return;
    _owner.expect(id, *target);
    _owner.model().internalized_ref(*b, *target, id);
}

// Object references.

bool srl_node_objref::can_externalize(const cls_base& cls) const { return cls.is_objref(); }

bool srl_node_objref::can_internalize(const cls_id& stored, const cls_base& cls) const
{
    return cls_reg::get_cls(stored).is_objref() && cls.is_objref();
}

void srl_node_objref::externalize(std::ostream& os, const cls_base& cls, const void* value)
{
    const obj_ref* r = dynamic_cast<const cls_objref&>(cls).get_obj_ref(value);
    if (!r->ptr() || !r->cls()) {
        write_id(os, obj_id::null());
        return;
    }
    // The id comes from the object list, not from the model as for raw pointers; a target without
    // a record there is written as the null id.
    const obj_info* rec = object_list::instance().object_info(*r);
    write_id(os, rec ? rec->id : obj_id::null());
    const obj_ref whole = r->get_concrete_ref();
    if (!whole.ptr())
        return;
    _owner.queue(whole);
    _owner.model().externalized_ptr(whole);
}

void srl_node_objref::internalize(std::istream& is, const external_class_desc&, const cls_base& cls, void* value)
{
    obj_ref* r = dynamic_cast<const cls_objref&>(cls).get_obj_ref(value);
    const obj_id id = id_of(read_text(is));
    if (r->ptr() && r->cls()) {
        // Worked out while the reference still names the old target, as the reset below loses both
        // its class and its address.
        const obj_ref whole = r->get_concrete_ref();
        if (whole.ptr())
            _owner.release_target(*whole.cls(), whole.ptr());
    }
    *r = obj_ref();
    if (id == obj_id::null())
        return;
    // No declared class is passed, since an object reference carries its class at run time.
    _owner.pending_pointer(id, cls, value, nullptr);
    _owner.model().internalized_ptr(cls, id);
}

} // namespace trel
