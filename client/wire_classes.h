#pragma once
// The classes whose objects cross the wire between a client and a server:
// requests and replies, the records they carry and the exceptions a failure
// reply raises again. A client can write or read an object only when its
// class has a serializer in the process-wide registry;
// ClientObjectModel::static_init makes them, in the order of this table.

#include <vector>

#include "rfx/descriptors/cls_base.h"

namespace trel {

const std::vector<const cls_base*>& wire_classes();

} // namespace trel
