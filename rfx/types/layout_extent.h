#pragma once
// How large the layout of a described class would be, found from the
// descriptions alone, without building anything: the number of layout nodes
// (each value, each class part, the item layout of each container once,
// and each item of a fixed-size array), which is also the number of leaves
// a serializer of the class is built from, give or take the class parts.
// A fixed-size array multiplies its item's count by its length, so a few
// bytes of description can name a layout of any size: builders of layouts
// and serializers ask this first, and refuse in words what is too large,
// before they allocate.

#include <cstdint>
#include <string>

namespace trel {

class type_desc_class;
class type_desc_set;

struct layout_extent {
    // The nodes of the whole layout, at most limit + 1 (any larger count
    // reads limit + 1).
    std::uint64_t nodes = 0;
    // The member (of the class or, qualified by the base's class id, of a
    // base) that lays out the most nodes, its type id and its count.
    std::string largest_member;
    std::string largest_type;
    std::uint64_t largest_nodes = 0;

    // "its member 'm' of type 'T' holds N" (or "more than limit"), for a
    // refusal.
    std::string largest(std::uint64_t limit) const;
};

// The extent of the layout of cls, counted up to limit. Raises
// exception_layout_failed as building would: for a type the set does not
// describe, a class that contains itself, or types nested too deeply.
layout_extent layout_extent_of(const type_desc_class& cls, const type_desc_set& set, std::uint64_t limit);

} // namespace trel
