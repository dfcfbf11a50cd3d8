// The out-of-line parts of the container, pointer and reference descriptor
// families: their destructors and the post-read walks they share.

#include <memory>

#include "rfx/descriptors/cls_map_base.h"
#include "rfx/descriptors/cls_objref.h"
#include "rfx/descriptors/cls_pointer_base.h"
#include "rfx/descriptors/cls_ref_base.h"
#include "rfx/descriptors/cls_sequence_base.h"
#include "rfx/objects/post_walk.h"
#include "rfx/descriptors/sequence_iterators.h"

namespace trel {

cls_map_base::~cls_map_base() = default;
cls_pointer_base::~cls_pointer_base() = default;
cls_ref_base::~cls_ref_base() = default;

cls_objref::cls_objref() : cls_base(typeid(obj_ref), "trel::obj_ref") {}
cls_objref::~cls_objref() = default;

void cls_sequence_base::post_expand(post_walk& walk, void* seq, std::vector<post_step>& next) const
{
    if (!walk.first_visit(seq, *this))
        return;
    const cls_base* item = get_item_t();
    std::unique_ptr<sequence_iterator_base> it(get_iterator(seq));
    if (!item || !it)
        return;
    while (it->has_next())
        next.push_back({item, it->next(), false});
}

void cls_map_base::post_expand(post_walk& walk, void* map, std::vector<post_step>& next) const
{
    if (!walk.first_visit(map, *this))
        return;
    const cls_base* key = get_key_t();
    const cls_base* value = get_value_t();
    std::unique_ptr<map_iterator_base> it(get_iterator(map));
    while (it->has_next()) {
        auto [k, v] = it->next();
        // Keys are const to the map; their post-read work leaves their order
        // alone.
        if (key)
            next.push_back({key, const_cast<void*>(k), false});
        if (value)
            next.push_back({value, v, false});
    }
}

void cls_pointer_base::post_expand(post_walk& walk, void* p, std::vector<post_step>& next) const
{
    if (!walk.first_visit(p, *this))
        return;
    void* object = get(p);
    const cls_base* declared = get_pointed_t();
    if (!object || !declared)
        return;
    // Through the object's actual class, whatever the declared pointee.
    const cls_base& concrete = declared->get_concrete_type(object);
    void* whole = declared->cast_down_base(concrete, object);
    if (!whole)
        return;
    if (concrete.post_walk_needed())
        next.push_back({&concrete, whole, false});
    else
        // Not walked, but the model still learns of the object: it keeps
        // the objects a reading reached.
        walk.first_visit(whole, concrete);
}

} // namespace trel
