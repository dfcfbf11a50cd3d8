#pragma once
// Descriptors of fixed-size arrays T[N]. Their class id is the platform's
// name of the array type ("A3_c" for three chars), and they are stored as N
// consecutive values without a count.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <typeinfo>

#include "rfx/descriptors/cls_array_base.h"
#include "rfx/descriptors/cls_reg.h"

namespace trel {

template <class T, std::size_t N>
class cls_staticarray : public cls_array_base {
public:
    cls_staticarray() : cls_array_base(typeid(T[N]), array_id()) {}

    // The address of item 0 of N new items (class items default-constructed,
    // scalar items left as allocated).
    void* create() const override { return new T[N]; }
    void* create(void* p) const override
    {
        std::uninitialized_default_construct_n(static_cast<T*>(p), N);
        return p;
    }
    void destroy(void* p) const override { delete[] static_cast<T*>(p); }
    void destruct(void* p) const override { std::destroy_n(static_cast<T*>(p), N); }

    const cls_base* get_item_t() const override { return cls_reg::find_cls<T>(); }
    std::uint64_t get_sequence_size() const override { return N; }
    std::uint64_t get_sequence_size(const void*) const override { return N; }

    void set_sequence_capacity(void*, std::uint64_t) const override {}
    const void* get_const_item(const void* p, std::uint64_t i) const override { return static_cast<const T*>(p) + i; }
    void* get_item(void* p, std::uint64_t i) const override { return static_cast<T*>(p) + i; }
    bool is_static() const override { return true; }

private:
    static cls_id array_id()
    {
        const char* name = typeid(T[N]).name();
        return cls_id(*name == '*' ? name + 1 : name);
    }
};

template <class T, std::size_t N>
class cls<T[N]> final : public cls_staticarray<T, N> {
public:
    ~cls() override = default;
};

} // namespace trel
