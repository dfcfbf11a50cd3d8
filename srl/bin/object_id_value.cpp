/*
 * Turns pointers and smart references into object ids and back, with the object model doing the
 * translation. Each entry point tries the member as a pointer first, then as a reference, and
 * raises std::bad_cast if it is neither. Loaded pointers are queued by id, while references go
 * straight to the model.
 */
#include "srl/bin/object_id_value.h"

#include <typeinfo>

#include "rfx/descriptors/cls_pointer_base.h"
#include "rfx/descriptors/cls_ref_base.h"
#include "rfx/objects/object_model.h"
#include "rfx/objects/ref.h"
#include "srl/bin/srl_bin_priv.h"
#include "srl/bin/write_bytes.h"

namespace trel::object_id_value {

namespace {

void write_id(std::ostream& os, const obj_id& id)
{
    const std::uint64_t v = id.value();
    write_bytes(os, &v, 8);
}

} // namespace

void pre_ext(srl_bin_priv& priv, const cls_base* cls, srl_bin_node::ptr_inserter& out, const void* value)
{
    const auto [pd, pointed] = priv.pointer_kind_of(cls);
    // A reference is accepted but adds nothing; just pointers report their targets here.
    if (!pd) {
        if (as_ref(cls))
            return;
        throw std::bad_cast();
    }
    if (void* p = const_cast<void*>(pd->get(value)); p && pointed)
        *out++ = obj_ref(pointed, p);
}

void write(srl_bin_priv& priv, std::ostream& os, const cls_base* cls, const void* value)
{
    if (const auto [pd, pointed] = priv.pointer_kind_of(cls); pd) {
        void* p = value ? const_cast<void*>(pd->get(value)) : nullptr;
        write_id(os, priv.model().objectid(obj_ref(pointed, p)));
        return;
    }
    if (const cls_ref_base* rd = as_ref(cls)) {
        if (!value) {
            write_id(os, obj_id::null());
            return;
        }
        const ref_base& r = *rd->get_ref_base(value);
        // The id is taken from the reference after externalize_ref() has had it, and
        // externalized_ref() follows once the id is written.
        priv.model().externalize_ref(r, obj_ref::null());
        write_id(os, r.object_id());
        priv.model().externalized_ref(r, obj_ref::null());
        return;
    }
    throw std::bad_cast();
}

void read(srl_bin_priv& priv, std::istream& is, const cls_base* cls, void* value)
{
    std::uint64_t raw = 0;
    // Read before value is tested, so a dropped member still uses up its 8 bytes.
    priv.read(is, &raw, 8);
    if (!value)
        return;
    const obj_id id(raw);
    const cls_base* pointed = nullptr;
    if (const cls_pointer_base* pd = priv.pointer_cls(cls, pointed)) {
        // Cleared first: with a null id or no pointed class the member simply stays null.
        // Otherwise the member's address is queued, so it must stay in place until the queue is
        // worked off.
        pd->reset(value, nullptr);
        if (id == obj_id::null() || !pointed)
            return;
        priv.queue_int_ptr(id, *pointed, static_cast<void**>(value), pd->owning());
        priv.model().internalized_ptr(*pointed, id);
        return;
    }
    if (const cls_ref_base* rd = as_ref(cls)) {
        ref_base& r = *rd->get_ref_base(value);
        pointed = rd->get_pointed_t();
        // A descriptor that names no pointed class leaves it to the reference itself.
        if (!pointed)
            pointed = r.cls();
        priv.model().internalize_ref(r, *pointed, id);
        // Set between the two model calls, so internalized_ref() gets a reference that already
        // carries its id. Unlike a pointer, a null id takes this path as well.
        r.object_id(id);
        priv.model().internalized_ref(r, *pointed, id);
        return;
    }
    throw std::bad_cast();
}

} // namespace trel::object_id_value
