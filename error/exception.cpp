#include "error/exception.h"

namespace trel {

// Anchors the vtable in this library.
exception::~exception() = default;

} // namespace trel
