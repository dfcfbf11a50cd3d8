#include "protocol/Cmd.h"
#include "server/requests/session/not_implemented.h"

namespace trel {

// The registered bases without an execute of their own reach this handler.
const handler_registration<Cmd, not_implemented_request> Cmd_not_implemented;

} // namespace trel
