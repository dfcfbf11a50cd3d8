/*
 * Registers CmdLockObjects with the shared not_implemented_request handler; no lock is taken here.
 */
#include "protocol/objects/CmdLockObjects.h"
#include "server/requests/session/not_implemented.h"

namespace trel {

const handler_registration<CmdLockObjects, not_implemented_request> CmdLockObjects_not_implemented;

} // namespace trel
