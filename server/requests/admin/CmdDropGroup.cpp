/*
 * Registers not_implemented_request as the handler for CmdDropGroup requests.
 */
#include "protocol/admin/CmdDropGroup.h"
#include "server/requests/session/not_implemented.h"

namespace trel {

const handler_registration<CmdDropGroup, not_implemented_request> CmdDropGroup_not_implemented;

} // namespace trel
