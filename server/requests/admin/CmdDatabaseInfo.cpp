/*
 * Registers not_implemented_request as the handler that answers CmdDatabaseInfo requests.
 */
#include "protocol/admin/CmdDatabaseInfo.h"
#include "server/requests/session/not_implemented.h"

namespace trel {

const handler_registration<CmdDatabaseInfo, not_implemented_request> CmdDatabaseInfo_not_implemented;

} // namespace trel
