#pragma once
// Descriptors of owning pointers (std::unique_ptr), class id
// "std::unique_ptr<" pointee id " >". reset frees the object held before.

#include <memory>

#include "rfx/descriptors/cls_pointer_base.h"
#include "rfx/descriptors/cls_reg.h"
#include "rfx/types/type_name.h"

namespace trel {

template <class T>
class cls_unique_ptr : public cls_pointer_base {
public:
    using pointer_type = std::unique_ptr<T>;

    // Raises exception_unknown_type when T was never registered.
    cls_unique_ptr()
        : cls_pointer_base(typeid(pointer_type), str_combine("std::unique_ptr<", cls_reg::get_cls<T>().clsid(), " >"))
    {
    }

    // An empty owning pointer; destroying it frees what it then holds.
    void* create() const override { return new pointer_type(); }
    void* create(void* p) const override { return ::new (p) pointer_type(); }
    void destroy(void* p) const override { delete static_cast<pointer_type*>(p); }
    void destruct(void* p) const override { static_cast<pointer_type*>(p)->~pointer_type(); }

    const cls_base* get_pointed_t() const override { return cls_reg::find_cls<T>(); }
    const void* get(const void* p) const override { return static_cast<const pointer_type*>(p)->get(); }
    void* get(void* p) const override { return static_cast<pointer_type*>(p)->get(); }
    void reset(void* p, void* value) const override { static_cast<pointer_type*>(p)->reset(static_cast<T*>(value)); }
    void* release(void* p) const override { return static_cast<pointer_type*>(p)->release(); }
    bool owning() const override { return true; }
};

template <class T>
class cls<std::unique_ptr<T>> final : public cls_unique_ptr<T> {
public:
    ~cls() override = default;
};

} // namespace trel
