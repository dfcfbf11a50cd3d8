// Names objects in the database's name index.

#include "protocol/CmdObjectNameMapping.h"
#include "protocol/ResponseSuccess.h"
#include "src/core/server/ObjectDB.h"
#include "src/core/server/requests/object_requests.h"

namespace trel {

namespace {

class object_name_mapping_handler : public request_handler {
public:
    void execute(Cmd& cmd, const DBConnectionIf&) override
    {
        auto& request = static_cast<CmdObjectNameMapping&>(cmd);
        // The session the request names: a name request may come on a
        // connection of its own.
        DBSession& session = session_of(request);
        database_of(session).name_mapping(request.objects());
        request.store_response(new ResponseSuccess(request.session()));
    }
};

} // namespace

const handler_registration<CmdObjectNameMapping, object_name_mapping_handler> CmdObjectNameMapping_handler;

} // namespace trel
