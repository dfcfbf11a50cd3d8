/*
 * Routes CmdUnlockObjects to not_implemented_request through one namespace-scope registration
 * object.
 */
#include "protocol/objects/CmdUnlockObjects.h"
#include "server/requests/session/not_implemented.h"

namespace trel {

const handler_registration<CmdUnlockObjects, not_implemented_request> CmdUnlockObjects_not_implemented;

} // namespace trel
