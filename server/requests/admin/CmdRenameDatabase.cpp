/*
 * Binds CmdRenameDatabase to the shared not_implemented_request handler through a namespace-scope
 * registration object.
 */
#include "protocol/admin/CmdRenameDatabase.h"
#include "server/requests/session/not_implemented.h"

namespace trel {

const handler_registration<CmdRenameDatabase, not_implemented_request> CmdRenameDatabase_not_implemented;

} // namespace trel
