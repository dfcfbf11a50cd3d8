/*
 * Defines the zero constant and the descriptor, which exposes the byte count as a member.
 */
#include "rfx/objects/object_size.h"

namespace trel {

const object_size object_size::null{0};

void object_size::kmv_class_init(cls<object_size>& c) { c.member(&object_size::_objectsize, "_objectsize"); }

cls<object_size> object_size::kmv_class{"trel::object_size"};

} // namespace trel
