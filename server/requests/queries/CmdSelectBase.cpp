// Paging: the next batch of the session's last selection, in the form the
// request's return type asks for. Serves CmdFetchObjects, and every select
// once its expression ran. The reader side is that of CmdRequestObjectBase.

#include "protocol/queries/CmdSelectBase.h"
#include "server/requests/objects/object_requests.h"
#include "server/requests/queries/select_batches.h"

namespace trel {

namespace {

class select_base_handler : public request_handler {
public:
    void execute(Cmd& request, const DBConnectionIf& connection) override
    {
        hand_out_batch(static_cast<CmdSelectBase&>(request), connection);
    }
};

} // namespace

const handler_registration<CmdSelectBase, select_base_handler> CmdSelectBase_handler;

} // namespace trel
