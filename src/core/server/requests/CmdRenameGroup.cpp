/*
 * Binds CmdRenameGroup to the shared not_implemented_request handler through a static object.
 */
#include "protocol/CmdRenameGroup.h"
#include "src/core/server/requests/not_implemented.h"

namespace trel {

const handler_registration<CmdRenameGroup, not_implemented_request> CmdRenameGroup_not_implemented;

} // namespace trel
