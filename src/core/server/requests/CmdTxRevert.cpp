/*
 * Binds CmdTxRevert to the shared not_implemented_request handler through a static object.
 */
#include "protocol/CmdTxRevert.h"
#include "src/core/server/requests/not_implemented.h"

namespace trel {

const handler_registration<CmdTxRevert, not_implemented_request> CmdTxRevert_not_implemented;

} // namespace trel
