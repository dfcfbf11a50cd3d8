/*
 * Binds CmdListSessions to the shared not_implemented_request handler through a static
 * registration object.
 */
#include "protocol/CmdListSessions.h"
#include "src/core/server/requests/not_implemented.h"

namespace trel {

const handler_registration<CmdListSessions, not_implemented_request> CmdListSessions_not_implemented;

} // namespace trel
