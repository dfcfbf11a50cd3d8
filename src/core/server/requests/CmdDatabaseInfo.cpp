/*
 * Binds CmdDatabaseInfo to the shared not_implemented_request handler through a static
 * registration object.
 */
#include "protocol/CmdDatabaseInfo.h"
#include "src/core/server/requests/not_implemented.h"

namespace trel {

const handler_registration<CmdDatabaseInfo, not_implemented_request> CmdDatabaseInfo_not_implemented;

} // namespace trel
