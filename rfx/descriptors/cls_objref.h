#pragma once
// The descriptor of obj_ref members, class id "trel::obj_ref". A reader
// resolves such a field like a pointer but stores the object's descriptor
// with its address. The walkers never follow it.

#include "rfx/descriptors/cls_base.h"
#include "rfx/objects/obj_ref.h"

namespace trel {

class cls_objref : public cls_base {
public:
    static constexpr bool created_on_lookup = true;

    cls_objref();
    ~cls_objref() override;

    bool is_objref() const override { return true; }

    // A null obj_ref: no descriptor, no address.
    void* create() const override { return new obj_ref(); }
    void* create(void* p) const override { return ::new (p) obj_ref(); }
    void destroy(void* p) const override { delete static_cast<obj_ref*>(p); }
    void destruct(void* p) const override { static_cast<obj_ref*>(p)->~obj_ref(); }

    virtual obj_ref* get_obj_ref(void* p) const { return static_cast<obj_ref*>(p); }
    virtual const obj_ref* get_obj_ref(const void* p) const { return static_cast<const obj_ref*>(p); }
};

template <>
class cls<obj_ref> final : public cls_objref {
public:
    ~cls() override = default;
};

} // namespace trel
