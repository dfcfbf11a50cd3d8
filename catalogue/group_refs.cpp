#include "catalogue/group_refs.h"

#include "rfx/object_list.h"

namespace trel {

ref<DBGroup> identified(const ref<DBGroup>& r)
{
    ref<DBGroup> out(r);
    if (out.object_id() == obj_id::na()) {
        DBGroup* group = out.ptr_n() ? static_cast<DBGroup*>(out.ptr_n()) : nullptr;
        if (group) {
            out.object_id(objectid(obj_ref(&DBGroup::kmv_class, group)));
            out.update_ref(obj_ref(&DBGroup::kmv_class, group));
        }
    }
    return out;
}

bool insert_group(group_set& set, const ref<DBGroup>& r)
{
    ref<DBGroup> g = identified(r);
    if (g.object_id() == obj_id::null() || g.object_id() == obj_id::na())
        return false;
    set.insert(g);
    return true;
}

} // namespace trel
