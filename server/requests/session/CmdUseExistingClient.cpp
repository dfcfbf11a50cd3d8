// Makes a client record the logged-in session's own again, with a fresh
// client index. Only the record the session holds is accepted: a record
// named from the wire could otherwise be another session's, whose index this
// session would then take.

#include "protocol/session/CmdUseExistingClient.h"

#include <typeinfo>

#include "protocol/ResponseFailed.h"
#include "protocol/message_handlers.h"
#include "database/DBConnectionIf.h"
#include "server/requests/session/client_record_replies.h"
#include "server/types/DBSession.h"

namespace trel {

namespace {

class use_existing_client_request : public request_handler {
public:
    void execute(Cmd& request, const DBConnectionIf& connection) override
    {
        const auto& use = static_cast<const CmdUseExistingClient&>(request);
        DBSession& session = *connection.session();
        // The reply names the session as the request did.
        const ref<DBSession> s = use.session();
        if (!client_record_replies::logged_in(request, session, s, typeid(CmdUseExistingClient)))
            return;
        const ref<DBClient> own = session.client();
        if (!session.connected() || own.object_id() == obj_id::null() || use.client().object_id() != own.object_id()) {
            request.store_response(new ResponseFailed(s));
            return;
        }
        client_record_replies::answer(request, session, s, session.existing_client(own), typeid(CmdUseExistingClient));
    }
};

const handler_registration<CmdUseExistingClient, use_existing_client_request> CmdUseExistingClient_handler;

} // namespace

} // namespace trel
