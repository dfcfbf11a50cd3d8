/*
 * Binds CmdRenameUser to the shared not_implemented_request handler through a static object.
 */
#include "protocol/CmdRenameUser.h"
#include "src/core/server/requests/not_implemented.h"

namespace trel {

const handler_registration<CmdRenameUser, not_implemented_request> CmdRenameUser_not_implemented;

} // namespace trel
