#pragma once
// An object model that keeps the ids of what it writes and reads in a list
// of its own: for exchanges and files that must touch neither a client's
// model (another thread may be using it, or the objects do not belong in
// its cache) nor the process-wide list.

#include "rfx/objects/default_object_model.h"
#include "rfx/objects/object_list.h"

namespace trel {

class local_model : public default_object_model {
public:
    obj_id objectid(const obj_ref& r) override
    {
        const obj_info* info = objectinfo(r);
        return info ? info->id : obj_id::null();
    }
    obj_info* objectinfo(const obj_ref& r) override
    {
        if (!r.ptr())
            return nullptr;
        const obj_ref whole = r.get_concrete_ref();
        return _written.object_info(whole.ptr() ? whole : r);
    }
    using default_object_model::objectinfo;

private:
    object_list _written;
};

} // namespace trel
