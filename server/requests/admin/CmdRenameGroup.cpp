/*
 * Binds CmdRenameGroup to the shared not_implemented_request handler through a namespace-scope
 * registration object.
 */
#include "protocol/admin/CmdRenameGroup.h"
#include "server/requests/session/not_implemented.h"

namespace trel {

const handler_registration<CmdRenameGroup, not_implemented_request> CmdRenameGroup_not_implemented;

} // namespace trel
