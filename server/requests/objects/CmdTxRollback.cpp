/*
 * Registers not_implemented_request for CmdTxRollback; the constant's constructor does the work.
 */
#include "protocol/objects/CmdTxRollback.h"
#include "server/requests/session/not_implemented.h"

namespace trel {

const handler_registration<CmdTxRollback, not_implemented_request> CmdTxRollback_not_implemented;

} // namespace trel
