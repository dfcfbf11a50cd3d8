/*
 * Binds CmdRenameUser to the shared not_implemented_request handler through a namespace-scope
 * registration object.
 */
#include "protocol/admin/CmdRenameUser.h"
#include "server/requests/session/not_implemented.h"

namespace trel {

const handler_registration<CmdRenameUser, not_implemented_request> CmdRenameUser_not_implemented;

} // namespace trel
