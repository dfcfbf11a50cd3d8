/*
 * Binds CmdTxBegin to the shared not_implemented_request handler through a static object.
 */
#include "protocol/CmdTxBegin.h"
#include "src/core/server/requests/not_implemented.h"

namespace trel {

const handler_registration<CmdTxBegin, not_implemented_request> CmdTxBegin_not_implemented;

} // namespace trel
