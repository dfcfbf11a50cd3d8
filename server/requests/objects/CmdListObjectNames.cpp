// The names of the database's name map with the ids they name.

#include "protocol/objects/CmdListObjectNames.h"

#include "database/ObjectDB.h"
#include "protocol/objects/ResponseObjectNames.h"
#include "server/requests/objects/object_requests.h"

namespace trel {

namespace {

class list_object_names_handler : public request_handler {
public:
    void execute(Cmd& cmd, const DBConnectionIf&) override
    {
        auto& request = static_cast<CmdListObjectNames&>(cmd);
        const ObjectDB& db = database_of(session_of(request));
        request.store_response(new ResponseObjectNames(request.session(), db.names()));
    }
};

} // namespace

const handler_registration<CmdListObjectNames, list_object_names_handler> CmdListObjectNames_handler;

} // namespace trel
