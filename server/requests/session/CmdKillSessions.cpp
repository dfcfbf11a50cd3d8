/*
 * Registers CmdKillSessions with the shared not_implemented_request handler, which answers in its
 * place.
 */
#include "protocol/session/CmdKillSessions.h"
#include "server/requests/session/not_implemented.h"

namespace trel {

const handler_registration<CmdKillSessions, not_implemented_request> CmdKillSessions_not_implemented;

} // namespace trel
