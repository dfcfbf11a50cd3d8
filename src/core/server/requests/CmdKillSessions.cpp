/*
 * Binds CmdKillSessions to the shared not_implemented_request handler through a static
 * registration object.
 */
#include "protocol/CmdKillSessions.h"
#include "src/core/server/requests/not_implemented.h"

namespace trel {

const handler_registration<CmdKillSessions, not_implemented_request> CmdKillSessions_not_implemented;

} // namespace trel
