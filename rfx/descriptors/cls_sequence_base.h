#pragma once
// Root of the sequence descriptors (growable arrays, sets, lists, fixed-size
// arrays): operations on a sequence given by address, items passed as
// untyped addresses described by the item descriptor.

#include <cstddef>
#include <cstdint>

#include "rfx/descriptors/cls_base.h"

namespace trel {

// Iterators handed out by the sequence descriptors; the caller deletes them.
class sequence_iterator_base;
class sequence_const_iterator_base;
class sequence_insert_iterator_base;

class cls_sequence_base : public cls_base {
public:
    static constexpr bool created_on_lookup = true;

    using cls_base::cls_base;
    ~cls_sequence_base() override;

    bool is_sequence() const override { return true; }

    // Walks the items through a writable iterator once per sequence and
    // reading.
    void post_expand(post_walk& walk, void* seq, std::vector<post_step>& next) const override;
    void post_walk_parts(std::vector<const cls_base*>& out) const override { out.push_back(get_item_t()); }

    // A new iterator that appends to the sequence, or null.
    virtual sequence_insert_iterator_base* get_insert_iterator(void* seq) const = 0;
    // A new iterator over the items, or null.
    virtual sequence_const_iterator_base* get_iterator(const void* seq) const = 0;
    virtual sequence_iterator_base* get_iterator(void* seq) const = 0;
    // The item descriptor, or null when the registered one is of another kind.
    virtual const cls_base* get_item_t() const = 0;
    // The item count fixed by the type; 0 unless it is a fixed-size array.
    virtual std::uint64_t get_sequence_size() const { return 0; }
    // The number of items the sequence holds.
    virtual std::uint64_t get_sequence_size(const void* seq) const = 0;
};

} // namespace trel
