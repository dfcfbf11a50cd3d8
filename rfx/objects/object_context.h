#pragma once
// What a version handler's conversion function gets from the reader that
// runs it: a way to bind raw pointer members to objects given by id, which
// the reader resolves together with the other pointers of the graph.

#include "rfx/descriptors/cls_fwd.h"
#include "rfx/objects/obj_id.h"

namespace trel {

class object_context {
public:
    virtual ~object_context() {}

    // Makes the pointer variable at member point at the object with that id,
    // of class cls, once that object is available.
    virtual void set_member_pointer_id_p(obj_id id, const cls_base& cls, void** member) = 0;
};

} // namespace trel
