/*
 * Binds CmdUnlockObjects to the shared not_implemented_request handler, as is done for
 * CmdLockObjects.
 */
#include "protocol/CmdUnlockObjects.h"
#include "src/core/server/requests/not_implemented.h"

namespace trel {

const handler_registration<CmdUnlockObjects, not_implemented_request> CmdUnlockObjects_not_implemented;

} // namespace trel
