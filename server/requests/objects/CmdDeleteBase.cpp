// Deletes what the session's last selection left to fetch, in transactions
// of a few thousand objects, holding the writer side of the object store from enter to
// exit; no records follow the request.

#include "protocol/objects/CmdDeleteBase.h"
#include "store/LockFreeIndex.h"
#include "database/ObjectDB.h"
#include "server/requests/objects/object_requests.h"
#include "server/requests/queries/select_batches.h"

namespace trel {

namespace {

class delete_base_handler : public request_handler {
public:
    bool enter(Cmd& request, std::istream& in) override
    {
        DBSession& session = session_of(static_cast<CmdSessionBase&>(request));
        database_of(session).cache().writer_entry(session, in, false);
        return true;
    }
    void execute(Cmd& request, const DBConnectionIf& connection) override
    {
        erase_pending(static_cast<CmdDeleteBase&>(request), connection);
    }
    void exit(Cmd& request) override
    {
        DBSession& session = session_of(static_cast<CmdSessionBase&>(request));
        database_of(session).cache().writer_exit(session);
    }
};

} // namespace

const handler_registration<CmdDeleteBase, delete_base_handler> CmdDeleteBase_handler;

} // namespace trel
