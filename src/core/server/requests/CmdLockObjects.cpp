/*
 * Binds CmdLockObjects to the shared not_implemented_request handler through a static object.
 */
#include "protocol/CmdLockObjects.h"
#include "src/core/server/requests/not_implemented.h"

namespace trel {

const handler_registration<CmdLockObjects, not_implemented_request> CmdLockObjects_not_implemented;

} // namespace trel
