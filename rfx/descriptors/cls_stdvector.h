#pragma once
// Descriptors of growable arrays (std::vector). They are filled by index:
// set_sequence_capacity(n), then get_item(i) for i = 0 .. n-1, which grows
// the array by one item each time. Items stay contiguous, so an array of
// primitives can be read in one block at get_item(0).

#include <cstdint>
#include <type_traits>
#include <vector>

#include "rfx/descriptors/cls_array_base.h"
#include "rfx/descriptors/cls_reg.h"
#include "rfx/descriptors/sequence_iterators.h"
#include "rfx/types/type_name.h"

namespace trel {

template <class V>
class cls_stdvector : public cls_array_base {
public:
    using item_type = typename V::value_type;
    static_assert(!std::is_same_v<item_type, bool>, "the items of std::vector<bool> have no address");

    // "std::vector<" item id " >"; raises exception_unknown_type when the
    // item is a class that was never registered.
    cls_stdvector()
        : cls_array_base(typeid(V), str_combine("std::vector<", cls_reg::get_cls<item_type>().clsid(), " >"))
    {
    }

    void* create() const override { return new V(); }
    void* create(void* p) const override { return ::new (p) V(); }
    void destroy(void* p) const override { delete static_cast<V*>(p); }
    void destruct(void* p) const override { static_cast<V*>(p)->~V(); }

    sequence_const_iterator_base* get_iterator(const void* seq) const override
    {
        return new sequence_const_iterator<V>(static_cast<const V*>(seq));
    }
    sequence_iterator_base* get_iterator(void* seq) const override
    {
        return new sequence_iterator<V>(static_cast<V*>(seq));
    }
    const cls_base* get_item_t() const override { return cls_reg::find_cls<item_type>(); }
    std::uint64_t get_sequence_size(const void* seq) const override { return static_cast<const V*>(seq)->size(); }

    // Raises std::length_error beyond the largest possible item count.
    void set_sequence_capacity(void* seq, std::uint64_t n) const override { static_cast<V*>(seq)->reserve(n); }
    const void* get_const_item(const void* seq, std::uint64_t i) const override
    {
        return static_cast<const V*>(seq)->data() + i;
    }
    void* get_item(void* seq, std::uint64_t i) const override
    {
        V* v = static_cast<V*>(seq);
        if (i >= v->size())
            v->resize(i + 1);
        return v->data() + i;
    }
};

template <class T, class A>
class cls<std::vector<T, A>> final : public cls_stdvector<std::vector<T, A>> {
public:
    ~cls() override = default;
};

} // namespace trel
