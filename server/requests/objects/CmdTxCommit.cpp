/*
 * Binds CmdTxCommit to the shared not_implemented_request handler during static initialisation.
 */
#include "protocol/objects/CmdTxCommit.h"
#include "server/requests/session/not_implemented.h"

namespace trel {

const handler_registration<CmdTxCommit, not_implemented_request> CmdTxCommit_not_implemented;

} // namespace trel
