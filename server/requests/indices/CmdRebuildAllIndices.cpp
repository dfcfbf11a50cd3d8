// Rebuilds every type and field index of the database from all stored
// objects; queries wait meanwhile and then see the new indices whole.

#include "protocol/indices/CmdRebuildAllIndices.h"

#include "protocol/ResponseSuccess.h"
#include "protocol/message_handlers.h"
#include "database/DBConnectionIf.h"
#include "database/ObjectDB.h"
#include "server/requests/indices/index_requests.h"
#include "server/types/DBSession.h"

namespace trel {

namespace {

class rebuild_all_indices_handler : public request_handler {
public:
    void execute(Cmd& request, const DBConnectionIf& connection) override
    {
        namespace ix = index_requests;
        const auto& type = typeid(CmdRebuildAllIndices);
        ObjectDB* db = ix::admit(request, type, connection, "Failed rebuilding indices.", true);
        if (!db)
            return;
        DBSession& session = *connection.session();
        ix::trace(type, session, "Rebuilding indices.");
        // An interrupt before the new indices take the old ones' place
        // keeps the old ones; after, the rebuild ends as it began.
        db->rebuild_all_indices(session, true);
        ix::trace(type, session, "indices Rebuilt.");
        request.store_response(new ResponseSuccess(ref<DBSession>(&session)));
    }
};

const handler_registration<CmdRebuildAllIndices, rebuild_all_indices_handler> CmdRebuildAllIndices_handler;

} // namespace

} // namespace trel
