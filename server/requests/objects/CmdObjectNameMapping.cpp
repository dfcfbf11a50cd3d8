// Names objects in the database's name index.

#include "error/server_exceptions.h"
#include "protocol/objects/CmdObjectNameMapping.h"
#include "protocol/ResponseFailed.h"
#include "protocol/ResponseSuccess.h"
#include "server/DBConnection.h"
#include "database/ObjectDB.h"
#include "server/requests/objects/object_requests.h"

namespace trel {

namespace {

// Whether the database already has the name.
bool named(const ObjectDB& db, const object_name& name)
{
    try {
        db.get_objid(name);
        return true;
    } catch (const exception_named_object_does_not_exist&) {
        return false;
    }
}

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
        // catalogue at every start: a peer may add names there, but only
        // the server, through its in-process client, moves one.
        if (db.is_server_db() && dynamic_cast<const DBConnection*>(&connection)) {
            for (const auto& [name, id] : request.objects()) {
                if (named(db, name)) {
                    request.store_response(new ResponseFailed(request.session()));
                    return;
                }
            }
        }
        db.name_mapping(request.objects());
        request.store_response(new ResponseSuccess(request.session()));
    }
};

} // namespace

const handler_registration<CmdObjectNameMapping, object_name_mapping_handler> CmdObjectNameMapping_handler;

} // namespace trel
