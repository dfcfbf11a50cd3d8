#pragma once
// Writing and reading the 8-byte object id that stands for a raw pointer or
// a smart reference, by the kind of the member the value lives in. A stored
// pointer read into a member that became a reference (or the reverse) is
// read by the member's kind once the cast rules accepted the change.

#include <istream>
#include <ostream>

#include "rfx/descriptors/cls_fwd.h"
#include "rfx/objects/obj_id.h"
#include "srl/bin/nodes/srl_bin_node.h"

namespace trel {

namespace object_id_value {

// Raise std::bad_cast when cls is neither a pointer nor a reference
// descriptor.
void write(srl_bin_priv& priv, std::ostream& os, const cls_base* cls, const void* value);
void read(srl_bin_priv& priv, std::istream& is, const cls_base* cls, void* value);
// Adds the object a non-null pointer points to.
void pre_ext(srl_bin_priv& priv, const cls_base* cls, srl_bin_node::ptr_inserter& out, const void* value);

} // namespace object_id_value

} // namespace trel
