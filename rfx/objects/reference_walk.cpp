#include "rfx/objects/reference_walk.h"

#include <algorithm>
#include <memory>

#include <boost/container/small_vector.hpp>

#include "rfx/descriptors/cls_array_base.h"
#include "rfx/descriptors/cls_class_base.h"
#include "rfx/descriptors/cls_map_base.h"
#include "rfx/descriptors/cls_pointer_base.h"
#include "rfx/descriptors/cls_ref_base.h"
#include "rfx/descriptors/cls_sequence_base.h"
#include "rfx/objects/ref.h"
#include "rfx/objects/visited_set.h"
#include "rfx/descriptors/sequence_iterators.h"

namespace trel {

namespace {

// Each descriptor kind is told by its is_* answer, which only that kind's
// base class gives: the casts below need no run-time check, and a walk of
// every message makes many of them.

// The types being examined, innermost last: a type met again on its own
// path adds nothing new. Paths are short: no heap block for most.
using type_path = boost::container::small_vector<const cls_base*, 16>;

bool has_pointer(const cls_base* c, int flags, type_path& path);

bool has_pointer_inside(const cls_base& c, int flags, type_path& path)
{
    if (c.is_class()) {
        const auto& cc = static_cast<const cls_class_base&>(c);
        for (const cls_base* b : cc.get_bases())
            if (has_pointer(b, flags, path))
                return true;
        for (const mbr_base* m : cc.get_members())
            if (has_pointer(&m->get_cls(), flags, path))
                return true;
        return false;
    }
    if (c.is_map()) {
        const auto& map = static_cast<const cls_map_base&>(c);
        return has_pointer(map.get_key_t(), flags, path) || has_pointer(map.get_value_t(), flags, path);
    }
    if (c.is_sequence())
        return has_pointer(static_cast<const cls_sequence_base&>(c).get_item_t(), flags, path);
    return false;
}

bool has_pointer(const cls_base* c, int flags, type_path& path)
{
    if (!c)
        return false;
    if (c->is_pointer())
        return (flags & walk_pointers) != 0 ||
               ((flags & walk_owning) != 0 && static_cast<const cls_pointer_base*>(c)->owning());
    if (c->is_ref())
        return (flags & walk_refs) != 0;
    if (!c->is_class() && !c->is_map() && !c->is_sequence())
        return false;
    if (std::find(path.begin(), path.end(), c) != path.end())
        return false;
    path.push_back(c);
    const bool found = has_pointer_inside(*c, flags, path);
    path.pop_back();
    return found;
}

bool holds_pointer(const cls_base* c, int flags) { return c && cls_has_pointer(*c, flags); }

template <class Out>
void append_whole(const obj_ref& r, Out& out)
{
    const obj_ref whole = r.get_concrete_ref();
    if (whole.ptr())
        out.push_back(whole);
}

// Only a reference whose target is in memory is reported; nothing is loaded.
template <class Out>
void walk_ref(const cls_base& c, void* p, Out& out)
{
    const ref_base* r = static_cast<const cls_ref_base&>(c).get_ref_base(p);
    if (r->ptr_n())
        append_whole(r->ref_n(), out);
}

template <class Out>
void walk(const cls_base& c, void* p, int flags, Out& out)
{
    if (!p)
        return;
    if (flags & (walk_pointers | walk_owning)) {
        if (c.is_pointer()) {
            const auto& pointer = static_cast<const cls_pointer_base&>(c);
            if ((flags & walk_pointers) == 0 && !pointer.owning())
                return;
            if (void* target = pointer.get(p))
                append_whole(obj_ref(pointer.get_pointed_t(), target), out);
            return;
        }
        if (c.is_objref())
            return;
    }
    if (c.is_ref()) {
        if (flags & walk_refs)
            walk_ref(c, p, out);
        return;
    }
    if (c.is_class()) {
        const auto& cc = static_cast<const cls_class_base&>(c);
        // Bases and members that can hold nothing to follow are passed over.
        for (const cls_base* b : cc.get_bases())
            if (holds_pointer(b, flags))
                walk(*b, cc.cast_up(*b, p), flags, out);
        for (const mbr_base* m : cc.get_members())
            if (const cls_base& t = m->get_cls(); holds_pointer(&t, flags))
                walk(t, m->get_ptr(p), flags, out);
        return;
    }
    if (c.is_map()) {
        const auto& map = static_cast<const cls_map_base&>(c);
        const cls_base* key = map.get_key_t();
        const cls_base* value = map.get_value_t();
        if (!holds_pointer(key, flags) && !holds_pointer(value, flags))
            return;
        std::unique_ptr<map_iterator_base> it(map.get_iterator(p));
        while (it->has_next()) {
            const auto [k, v] = it->next();
            if (key)
                walk(*key, const_cast<void*>(k), flags, out);
            if (value)
                walk(*value, v, flags, out);
        }
        return;
    }
    if (c.is_sequence()) {
        const auto& seq = static_cast<const cls_sequence_base&>(c);
        const cls_base* item = seq.get_item_t();
        if (!holds_pointer(item, flags))
            return;
        if (c.is_array()) {
            // By index: every array family reaches an item directly.
            const auto& array = static_cast<const cls_array_base&>(c);
            const std::uint64_t n = array.get_sequence_size(p);
            for (std::uint64_t i = 0; i < n; ++i)
                walk(*item, const_cast<void*>(array.get_const_item(p, i)), flags, out);
            return;
        }
        std::unique_ptr<sequence_iterator_base> it(seq.get_iterator(p));
        if (!it)
            return;
        while (it->has_next())
            walk(*item, it->next(), flags, out);
    }
}

} // namespace

bool cls_has_pointer(const cls_base& cls, int flags)
{
    const unsigned asked = unsigned(flags) & 7u;
    if (const int kept = cls.kept_answer(asked); kept >= 0)
        return kept != 0;
    // Kept only for the type asked about: answers met on its path are partial.
    const std::uint64_t generation = cls_base::answers_generation();
    type_path path;
    const bool found = has_pointer(&cls, flags, path);
    cls.keep_answer(asked, found, generation);
    return found;
}

void references_object(const obj_ref& obj, std::vector<obj_ref>& out, int flags)
{
    // Most objects a commit walks hold nothing to follow: one kept answer
    // tells, rather than a look at each member.
    if (holds_pointer(obj.cls(), flags))
        walk(*obj.cls(), obj.ptr(), flags, out);
}

void references_of_type(const obj_ref& root, std::vector<obj_ref>& out, int flags)
{
    // Room in place for the few objects a client exchange walks; a larger
    // graph moves them to the heap as it goes.
    using few_refs = boost::container::small_vector<obj_ref, 16>;
    few_refs stack;
    few_refs found;
    visited_set visited;

    // Depth first, each complete object once.
    stack.push_back(root.get_concrete_ref());
    while (!stack.empty()) {
        const obj_ref current = stack.back();
        stack.pop_back();
        if (!visited.insert(current.ptr()))
            continue;
        if (!current.ptr())
            continue;
        out.push_back(current);
        if (current.cls())
            walk(*current.cls(), current.ptr(), flags, found);
        for (const obj_ref& r : found)
            if (!visited.contains(r.ptr()))
                stack.push_back(r);
        found.clear();
    }
}

} // namespace trel
