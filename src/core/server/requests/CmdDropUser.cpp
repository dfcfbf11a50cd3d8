/*
 * Binds CmdDropUser to the shared not_implemented_request handler through a static object.
 */
#include "protocol/CmdDropUser.h"
#include "src/core/server/requests/not_implemented.h"

namespace trel {

const handler_registration<CmdDropUser, not_implemented_request> CmdDropUser_not_implemented;

} // namespace trel
