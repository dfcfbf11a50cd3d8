// The object stored under a name, with every object it reaches.

#include <vector>

#include "protocol/objects/CmdRequestNamedObject.h"
#include "protocol/objects/ResponseObject.h"
#include "database/ObjectDB.h"
#include "server/requests/objects/object_requests.h"

namespace trel {

namespace {

class request_named_object_handler : public request_handler {
public:
    void execute(Cmd& cmd, const DBConnectionIf& connection) override
    {
        auto& request = static_cast<CmdRequestNamedObject&>(cmd);
        DBSession& session = *connection.session();
        // An unknown name leaves by exception_named_object_does_not_exist, before any reply is
        // stored.
        const obj_id id = database_of(session).get_objid(request.name());
        std::vector<obj_id> ids{id};
        // Starts from the one named id and adds to the list the objects it reaches.
        widen_request(request, session, ids, true);
        // The list now holds more than the named object, so its id is passed separately to mark
        // which one was asked for.
        request.store_response(new ResponseObject(ref<DBSession>(&session), std::move(ids), id));
    }
};

} // namespace

const handler_registration<CmdRequestNamedObject, request_named_object_handler> CmdRequestNamedObject_handler;

} // namespace trel
