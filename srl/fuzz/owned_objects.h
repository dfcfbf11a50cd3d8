#pragma once
// Freeing what a read made, for the fuzz targets: an object that an owning
// pointer (std::unique_ptr) of another object read holds is freed by that
// owner, so only the others are destroyed here. The readers give an object
// at most one owner and no circle of owners, so each object goes once.

#include <memory>
#include <unordered_set>
#include <utility>
#include <vector>

#include "rfx/descriptors/cls_array_base.h"
#include "rfx/descriptors/cls_class_base.h"
#include "rfx/descriptors/cls_map_base.h"
#include "rfx/descriptors/cls_pointer_base.h"
#include "rfx/descriptors/cls_sequence_base.h"
#include "rfx/objects/obj_ref.h"
#include "rfx/descriptors/sequence_iterators.h"

namespace fuzz_support {

// Adds the whole objects that owning pointers inside the value at p (of
// class c) hold; pointed-to objects are not entered.
inline void add_owned(const trel::cls_base& c, void* p, std::unordered_set<const void*>& owned)
{
    std::vector<std::pair<const trel::cls_base*, void*>> todo{{&c, p}};
    while (!todo.empty()) {
        const auto [cls, at] = todo.back();
        todo.pop_back();
        if (!at)
            continue;
        if (const auto* pointer = dynamic_cast<const trel::cls_pointer_base*>(cls)) {
            void* target = pointer->get(at);
            const trel::cls_base* declared = pointer->get_pointed_t();
            if (pointer->owning() && target && declared) {
                void* whole = declared->cast_down_base(declared->get_concrete_type(target), target);
                owned.insert(whole ? whole : target);
            }
        } else if (const auto* klass = dynamic_cast<const trel::cls_class_base*>(cls)) {
            for (const trel::cls_base* b : klass->get_bases())
                todo.emplace_back(b, klass->cast_up_base(*b, at));
            for (const trel::mbr_base* m : klass->get_members())
                todo.emplace_back(&m->get_cls(), m->get_ptr(at));
        } else if (const auto* array = dynamic_cast<const trel::cls_array_base*>(cls)) {
            if (const trel::cls_base* item = array->get_item_t())
                for (std::uint64_t i = 0; i < array->get_sequence_size(at); ++i)
                    todo.emplace_back(item, array->get_item(at, i));
        } else if (const auto* seq = dynamic_cast<const trel::cls_sequence_base*>(cls)) {
            const trel::cls_base* item = seq->get_item_t();
            std::unique_ptr<trel::sequence_iterator_base> it(seq->get_iterator(at));
            while (item && it && it->has_next())
                todo.emplace_back(item, it->next());
        } else if (const auto* map = dynamic_cast<const trel::cls_map_base*>(cls)) {
            const trel::cls_base* key = map->get_key_t();
            const trel::cls_base* value = map->get_value_t();
            std::unique_ptr<trel::map_iterator_base> it(map->get_iterator(at));
            while (key && value && it && it->has_next()) {
                const auto [k, v] = it->next();
                todo.emplace_back(key, const_cast<void*>(k));
                todo.emplace_back(value, v);
            }
        }
    }
}

// Destroys every object of `made` (whole objects, each listed once) that no
// owning pointer inside another of them holds, nor `owned` lists (objects
// that a class took over by other means).
inline void free_unowned(const std::vector<trel::obj_ref>& made, std::unordered_set<const void*> owned = {})
{
    for (const trel::obj_ref& r : made)
        add_owned(*r.cls(), r.ptr(), owned);
    for (const trel::obj_ref& r : made)
        if (!owned.contains(r.ptr()))
            r.cls()->destroy(r.ptr());
}

} // namespace fuzz_support
