#pragma once
// The reflected classes of the wire protocol: every request and reply and
// the values embedded in them (ReturnType and the two entries of the object
// status exchange). Each is registered by its own unit before main under
// "trel::" and its class name.

#include <vector>

#include "rfx/descriptors/cls_class_base.h"

namespace trel {

// The descriptors, in the order of class name.
const std::vector<const cls_class_base*>& protocol_classes();

// Makes the process-wide serializer of every protocol class, so that no
// connection thread builds one while another reads it. Call after
// trel::init.
void create_protocol_serializers();

} // namespace trel
