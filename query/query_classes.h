#pragma once
// The reflected classes of query trees, and their binary serializers, which
// a program creates at start-up so that it can read trees from peers.

#include <vector>

#include "rfx/descriptors/cls_class_base.h"

namespace trel {

// The descriptors of the 71 tree and literal-set classes, in the order in
// which they are registered.
const std::vector<const cls_class_base*>& query_classes();

// Makes the process-wide serializer of every query class. Call after
// trel::init.
void create_query_serializers();

} // namespace trel
