#pragma once
// Sequences whose items lie contiguously and are filled by index: growable
// arrays and fixed-size arrays.

#include <cstdint>

#include "rfx/descriptors/cls_sequence_base.h"

namespace trel {

class cls_array_base : public cls_sequence_base {
public:
    using cls_sequence_base::cls_sequence_base;
    ~cls_array_base() override;

    bool is_array() const override { return true; }

    // Arrays are filled by index: no iterators.
    sequence_insert_iterator_base* get_insert_iterator(void*) const override { return nullptr; }
    sequence_const_iterator_base* get_iterator(const void*) const override { return nullptr; }
    sequence_iterator_base* get_iterator(void*) const override { return nullptr; }

    // Walks the items by index on the first visit of the sequence.
    void post_expand(post_walk& walk, void* seq, std::vector<post_step>& next) const override;

    // Prepares the sequence for n items.
    virtual void set_sequence_capacity(void* seq, std::uint64_t n) const = 0;
    // The address of item i; no bounds check.
    virtual const void* get_const_item(const void* seq, std::uint64_t i) const = 0;
    // The writable address of item i, growing the sequence where it can.
    virtual void* get_item(void* seq, std::uint64_t i) const = 0;
    // True when the item count is fixed by the type.
    virtual bool is_static() const { return false; }
};

// The descriptor as an array descriptor, or null when it is of another
// kind: only that kind answers true to is_array, so no run-time cast is needed.
inline const cls_array_base* as_array(const cls_base* c)
{
    return c && c->is_array() ? static_cast<const cls_array_base*>(c) : nullptr;
}

} // namespace trel
