/*
 * Binds CmdServerInfo to the shared not_implemented_request handler through a namespace-scope
 * registration object.
 */
#include "protocol/admin/CmdServerInfo.h"
#include "server/requests/session/not_implemented.h"

namespace trel {

const handler_registration<CmdServerInfo, not_implemented_request> CmdServerInfo_not_implemented;

} // namespace trel
