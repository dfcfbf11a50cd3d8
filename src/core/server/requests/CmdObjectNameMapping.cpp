// Names objects in the database's name index.

#include "protocol/CmdObjectNameMapping.h"
#include "protocol/ResponseFailed.h"
#include "protocol/ResponseSuccess.h"
#include "src/core/server/DBConnection.h"
#include "src/core/server/ObjectDB.h"
#include "src/core/server/requests/object_requests.h"

namespace trel {

namespace {

class object_name_mapping_handler : public request_handler {
public:
    void execute(Cmd& cmd, const DBConnectionIf& connection) override
    {
        auto& request = static_cast<CmdObjectNameMapping&>(cmd);
        // The session the request names: a name request may come on a
        // connection of its own.
        DBSession& session = session_of(request);
        ObjectDB& db = database_of(session);
        // The names of the server's own database lead the server to its
        // definition at every start: only the server sets them, through its
        // in-process client, never a peer.
        if (db.is_server_db() && dynamic_cast<const DBConnection*>(&connection)) {
            request.store_response(new ResponseFailed(request.session()));
            return;
        }
        db.name_mapping(request.objects());
        request.store_response(new ResponseSuccess(request.session()));
    }
};

} // namespace

const handler_registration<CmdObjectNameMapping, object_name_mapping_handler> CmdObjectNameMapping_handler;

} // namespace trel
