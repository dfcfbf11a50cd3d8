// The newest stored version of each object a client holds, and of every
// object those reach, read at one snapshot.

#include <vector>

#include "protocol/CmdObjectStatus.h"
#include "protocol/ResponseObjectStatus.h"
#include "src/core/server/LockFreeIndex.h"
#include "src/core/server/ObjectDB.h"
#include "src/core/server/requests/object_requests.h"

namespace trel {

namespace {

class object_status_handler : public request_handler {
public:
    bool enter(Cmd& request, std::istream&) override
    {
        DBSession& session = session_of(static_cast<CmdSessionBase&>(request));
        database_of(session).cache().reader_entry(session);
        return true;
    }
    void exit(Cmd& request) override
    {
        DBSession& session = session_of(static_cast<CmdSessionBase&>(request));
        database_of(session).cache().reader_exit(session);
    }
    void execute(Cmd& cmd, const DBConnectionIf& connection) override
    {
        const auto& request = static_cast<const CmdObjectStatus&>(cmd);
        DBSession& session = *connection.session();
        DBCache& store = database_of(session).cache();
        // The client's versions play no part: the answer comes from the ids.
        std::vector<obj_id> ids;
        ids.reserve(request.client_status().size());
        for (const CmdObjectStatus::ClientInfo& c : request.client_status())
            ids.push_back(c.id);
        store.collect_referenced_obj_ids(session, ids);
        std::vector<ResponseObjectStatus::ServerInfo> status;
        status.reserve(ids.size());
        // The newest version the store holds, whether or not the snapshot
        // sees it; a deleted object with the version it was deleted at.
        for (const object_tx_details* d : store.read_oi(session, ids))
            if (const txinfo* newest = d->newest())
                status.emplace_back(d->id, newest->location.version.value(), 0);
        cmd.store_response(new ResponseObjectStatus(ref<DBSession>(&session), status));
    }
};

} // namespace

const handler_registration<CmdObjectStatus, object_status_handler> CmdObjectStatus_handler;

} // namespace trel
