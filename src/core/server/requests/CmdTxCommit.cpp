/*
 * Binds CmdTxCommit to the shared not_implemented_request handler; CmdUpdateObjects has its own
 * commit path.
 */
#include "protocol/CmdTxCommit.h"
#include "src/core/server/requests/not_implemented.h"

namespace trel {

const handler_registration<CmdTxCommit, not_implemented_request> CmdTxCommit_not_implemented;

} // namespace trel
