/*
 * Resolves a reference to its most derived registered type, changing descriptor and address
 * together so they keep matching.
 */
#include "rfx/objects/obj_ref.h"

namespace trel {

const obj_ref& obj_ref::null()
{
    static const obj_ref none;
    return none;
}

obj_ref obj_ref::get_concrete_ref() const
{
    if (!_cls || !_ptr)
        return obj_ref();
    const cls_base& concrete = _cls->get_concrete_type(_ptr);
    return obj_ref(concrete, _cls->cast_down_base(concrete, _ptr));
}

} // namespace trel
