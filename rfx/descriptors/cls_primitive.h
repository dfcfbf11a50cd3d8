#pragma once
// Descriptors of the built-in scalars: integers, characters, bool, floating
// types and the system clock's time point. Named by type_name<T>.

#include <cstddef>
#include <type_traits>

#include "rfx/descriptors/cls_base.h"
#include "rfx/primitive_types.h"
#include "rfx/types/type_name.h"

namespace trel {

class cls_primitive_base : public cls_base {
public:
    static constexpr bool created_on_lookup = true;

    using cls_base::cls_base;
    ~cls_primitive_base() override;

    bool is_primitive() const override { return true; }
    // The byte size of one value.
    virtual std::size_t get_size() const = 0;
};

template <primitive_type T>
class cls_primitive : public cls_primitive_base {
public:
    cls_primitive() : cls_primitive_base(typeid(T), type_name<T>::name()) {}

    bool is_bool() const override { return std::is_same_v<T, bool>; }
    std::size_t get_size() const override { return sizeof(T); }

    // A value set to zero: false, 0, 0.0 or the clock's epoch.
    void* create() const override { return new T{}; }
    void* create(void* p) const override { return ::new (p) T{}; }
    void destroy(void* p) const override { delete static_cast<T*>(p); }
    void destruct(void*) const override {}
};

template <primitive_type T>
class cls<T> final : public cls_primitive<T> {
public:
    ~cls() override = default;
};

} // namespace trel
