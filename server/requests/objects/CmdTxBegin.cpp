/*
 * Registers CmdTxBegin with the shared not_implemented_request handler; nothing begins here.
 */
#include "protocol/objects/CmdTxBegin.h"
#include "server/requests/session/not_implemented.h"

namespace trel {

const handler_registration<CmdTxBegin, not_implemented_request> CmdTxBegin_not_implemented;

} // namespace trel
