// Objects by id: the ids asked for and every object they reach, answered by
// ResponseObject, behind which their stored records are copied.

#include <utility>

#include "protocol/objects/CmdRequestObject.h"
#include "protocol/ResponseFailed.h"
#include "protocol/objects/ResponseObject.h"
#include "server/requests/objects/object_requests.h"

namespace trel {

namespace {

class request_object_handler : public request_handler {
public:
    void execute(Cmd& cmd, const DBConnectionIf& connection) override
    {
        auto& request = static_cast<CmdRequestObject&>(cmd);
        const ref<DBSession> session(connection.session());
        // Nothing asked, nothing to name as the object asked for: a refusal,
        // which the client takes as "no object".
        if (request.ids().empty()) {
            request.store_response(new ResponseFailed(session));
            return;
        }
        const obj_id asked = request.ids().front();
        widen_request(request, *connection.session(), request.ids(), true);
        request.store_response(new ResponseObject(session, std::move(request.ids()), asked));
    }
};

} // namespace

const handler_registration<CmdRequestObject, request_object_handler> CmdRequestObject_handler;

} // namespace trel
