#pragma once
// Descriptors of raw pointers to objects, class id pointee id + "*". A raw
// pointer owns nothing: reset never frees the object held before.

#include <type_traits>

#include "rfx/descriptors/cls_pointer_base.h"
#include "rfx/descriptors/cls_reg.h"
#include "rfx/types/type_name.h"

namespace trel {

template <class T>
class cls_pointer : public cls_pointer_base {
public:
    // Raises exception_unknown_type when T was never registered.
    cls_pointer() : cls_pointer_base(typeid(T*), str_combine(cls_reg::get_cls<T>().clsid(), "*")) {}

    // A pointer variable holding null.
    void* create() const override { return new T*(nullptr); }
    void* create(void* p) const override { return ::new (p) T*(nullptr); }
    void destroy(void* p) const override { delete static_cast<T**>(p); }
    void destruct(void*) const override {}

    const cls_base* get_pointed_t() const override { return cls_reg::find_cls<T>(); }
    const void* get(const void* p) const override { return *static_cast<T* const*>(p); }
    void* get(void* p) const override { return *static_cast<T**>(p); }
    void reset(void* p, void* value) const override { *static_cast<T**>(p) = static_cast<T*>(value); }
    void* release(void* p) const override
    {
        T** field = static_cast<T**>(p);
        T* old = *field;
        *field = nullptr;
        return old;
    }
};

template <class T>
requires std::is_class_v<T>
class cls<T*> final : public cls_pointer<T> {
public:
    ~cls() override = default;
};

} // namespace trel
