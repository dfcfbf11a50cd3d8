#include "protocol/admin/CmdGetProperty.h"
#include "server/requests/session/not_implemented.h"

namespace trel {

// Only a request of this class itself: the database and server forms have
// an execute of their own.
const handler_registration<CmdGetProperty, not_implemented_request> CmdGetProperty_not_implemented;

} // namespace trel
