#pragma once
// Walks over the objects an object refers to, through the class, container,
// pointer and reference descriptors. The walk descends into embedded values
// (bases, members, container items) but reports, and never enters, the
// objects that pointers and references lead to; references_of_type follows
// those to find everything reachable.

#include <vector>

#include "rfx/descriptors/cls_fwd.h"
#include "rfx/objects/obj_ref.h"

namespace trel {

// Walk flags; any may be given.
inline constexpr int walk_refs = 1;     // follow smart references ref<T>
inline constexpr int walk_pointers = 2; // follow raw and owning pointers
inline constexpr int walk_owning = 4;   // follow owning pointers: what dies with the object

// What the walkers append for each object found.
struct get_objref {
    const obj_ref& operator()(const obj_ref& r) const { return r; }
};

// True when a value of this type can hold a reference that the flags ask to
// follow. Pointed-to and referenced classes are not examined; a type that
// holds values of its own type through containers is examined once.
bool cls_has_pointer(const cls_base& cls, int flags);

// Appends the complete object of every object obj refers to directly. A
// reference whose target is not in memory is neither loaded nor reported;
// obj_ref members are never followed; containers whose items hold nothing to
// follow are not iterated.
void references_object(const obj_ref& obj, std::vector<obj_ref>& out, int flags);

// Appends every object reachable from root, root included, each once, in no
// defined order. A root without address gives nothing.
void references_of_type(const obj_ref& root, std::vector<obj_ref>& out, int flags);

template <class Policy = get_objref, class Out>
void references_object(const obj_ref& obj, Out out, int flags)
{
    std::vector<obj_ref> found;
    references_object(obj, found, flags);
    for (const obj_ref& r : found)
        *out++ = Policy()(r);
}

template <class Policy = get_objref, class Out>
void references_of_type(const obj_ref& root, Out out, int flags)
{
    std::vector<obj_ref> found;
    references_of_type(root, found, flags);
    for (const obj_ref& r : found)
        *out++ = Policy()(r);
}

} // namespace trel
