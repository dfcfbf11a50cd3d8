/*
 * Registers not_implemented_request as the handler for CmdDropUser requests.
 */
#include "protocol/admin/CmdDropUser.h"
#include "server/requests/session/not_implemented.h"

namespace trel {

const handler_registration<CmdDropUser, not_implemented_request> CmdDropUser_not_implemented;

} // namespace trel
