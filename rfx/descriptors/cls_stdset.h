#pragma once
// Descriptors of ordered sets (std::set). A set orders its items by value,
// and an item read from a graph (a pointer, or a value holding a reference)
// has its final value only after the reader resolved the whole graph; so a
// set is filled through a delayed insert iterator that the reader commits
// in a post-read hook.

#include <cstdint>
#include <set>

#include "rfx/descriptors/cls_reg.h"
#include "rfx/descriptors/cls_sequence_base.h"
#include "rfx/descriptors/sequence_iterators.h"
#include "rfx/types/type_name.h"

namespace trel {

template <class S>
class cls_stdset : public cls_sequence_base {
public:
    using item_type = typename S::key_type;

    // "std::set<" item id " >"; raises exception_unknown_type when the item
    // is a class that was never registered.
    cls_stdset() : cls_sequence_base(typeid(S), str_combine("std::set<", cls_reg::get_cls<item_type>().clsid(), " >"))
    {
    }

    bool is_set() const override { return true; }

    void* create() const override { return new S(); }
    void* create(void* p) const override { return ::new (p) S(); }
    void destroy(void* p) const override { delete static_cast<S*>(p); }
    void destruct(void* p) const override { static_cast<S*>(p)->~S(); }

    sequence_insert_iterator_base* get_insert_iterator(void* seq) const override
    {
        return new sequence_delayed_insert_iterator<S>(static_cast<S*>(seq));
    }
    // In the set's order. The writable iterator serves the post-read walk.
    sequence_const_iterator_base* get_iterator(const void* seq) const override
    {
        return new sequence_const_iterator<S>(static_cast<const S*>(seq));
    }
    sequence_iterator_base* get_iterator(void* seq) const override
    {
        return new sequence_iterator<S>(static_cast<S*>(seq));
    }
    const cls_base* get_item_t() const override { return cls_reg::find_cls<item_type>(); }
    std::uint64_t get_sequence_size(const void* seq) const override { return static_cast<const S*>(seq)->size(); }
};

template <class T, class C, class A>
class cls<std::set<T, C, A>> final : public cls_stdset<std::set<T, C, A>> {
public:
    ~cls() override = default;
};

} // namespace trel
