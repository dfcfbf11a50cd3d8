#pragma once
// Descriptors of smart references ref<T>, class id "trel::ref<" target id ">"
// (no blank before the ">"). A reference is bound to its target lazily, so
// there is nothing to walk after a read.

#include "rfx/descriptors/cls_ref_base.h"
#include "rfx/descriptors/cls_reg.h"
#include "rfx/objects/ref.h"
#include "rfx/types/type_name.h"

namespace trel {

template <class T>
class cls_ref : public cls_ref_base {
public:
    // Raises exception_unknown_type when T was never registered.
    cls_ref() : cls_ref_base(typeid(ref<T>), str_combine("trel::ref<", cls_reg::get_cls<T>().clsid(), ">")) {}

    // A null reference: null id, no model, no object. Destroying a reference
    // delists it.
    void* create() const override { return new ref<T>(); }
    void* create(void* p) const override { return ::new (p) ref<T>(); }
    void destroy(void* p) const override { delete static_cast<ref<T>*>(p); }
    void destruct(void* p) const override { static_cast<ref<T>*>(p)->~ref(); }

    const cls_base* get_pointed_t() const override { return cls_reg::find_cls<T>(); }
    ref_base* get_ref_base(void* p) const override { return static_cast<ref<T>*>(p); }
    const ref_base* get_ref_base(const void* p) const override { return static_cast<const ref<T>*>(p); }
};

template <class T>
class cls<ref<T>> final : public cls_ref<T> {
public:
    ~cls() override = default;
};

} // namespace trel
