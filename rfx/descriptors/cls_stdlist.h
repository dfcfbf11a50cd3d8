#pragma once
// Descriptors of linked lists (std::list). A reader appends each item and
// fills it in place; list nodes never move.

#include <cstdint>
#include <list>

#include "rfx/descriptors/cls_reg.h"
#include "rfx/descriptors/cls_sequence_base.h"
#include "rfx/descriptors/sequence_iterators.h"
#include "rfx/types/type_name.h"

namespace trel {

template <class L>
class cls_stdlist : public cls_sequence_base {
public:
    using item_type = typename L::value_type;

    // "std::list<" item id " >"; raises exception_unknown_type when the item
    // is a class that was never registered.
    cls_stdlist() : cls_sequence_base(typeid(L), str_combine("std::list<", cls_reg::get_cls<item_type>().clsid(), " >"))
    {
    }

    void* create() const override { return new L(); }
    void* create(void* p) const override { return ::new (p) L(); }
    void destroy(void* p) const override { delete static_cast<L*>(p); }
    void destruct(void* p) const override { static_cast<L*>(p)->~L(); }

    sequence_insert_iterator_base* get_insert_iterator(void* seq) const override
    {
        return new sequence_insert_iterator<L>(static_cast<L*>(seq));
    }
    sequence_const_iterator_base* get_iterator(const void* seq) const override
    {
        return new sequence_const_iterator<L>(static_cast<const L*>(seq));
    }
    sequence_iterator_base* get_iterator(void* seq) const override
    {
        return new sequence_iterator<L>(static_cast<L*>(seq));
    }
    const cls_base* get_item_t() const override { return cls_reg::find_cls<item_type>(); }
    std::uint64_t get_sequence_size(const void* seq) const override { return static_cast<const L*>(seq)->size(); }
};

template <class T, class A>
class cls<std::list<T, A>> final : public cls_stdlist<std::list<T, A>> {
public:
    ~cls() override = default;
};

} // namespace trel
