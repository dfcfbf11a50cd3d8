/*
 * CmdTxRevert gets no handler of its own, just the shared not_implemented_request.
 */
#include "protocol/objects/CmdTxRevert.h"
#include "server/requests/session/not_implemented.h"

namespace trel {

const handler_registration<CmdTxRevert, not_implemented_request> CmdTxRevert_not_implemented;

} // namespace trel
