/*
 * Registers CmdListSessions with the same shared handler, not_implemented_request, instead of its
 * own.
 */
#include "protocol/session/CmdListSessions.h"
#include "server/requests/session/not_implemented.h"

namespace trel {

const handler_registration<CmdListSessions, not_implemented_request> CmdListSessions_not_implemented;

} // namespace trel
