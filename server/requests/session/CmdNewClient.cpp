// Gives the logged-in session a new client record, which its database
// numbers with a client index.

#include "protocol/session/CmdNewClient.h"

#include <typeinfo>

#include "protocol/CmdSessionBase.h"
#include "protocol/message_handlers.h"
#include "database/DBConnectionIf.h"
#include "server/requests/session/client_record_replies.h"
#include "server/types/DBSession.h"

namespace trel {

namespace {

class new_client_request : public request_handler {
public:
    void execute(Cmd& request, const DBConnectionIf& connection) override
    {
        DBSession& session = *connection.session();
        // The reply names the session as the request did.
        const ref<DBSession> s = static_cast<const CmdSessionBase&>(request).session();
        if (!client_record_replies::logged_in(request, session, s, typeid(CmdNewClient)))
            return;
        client_record_replies::answer(request, session, s, session.new_client(), typeid(CmdNewClient));
    }
};

const handler_registration<CmdNewClient, new_client_request> CmdNewClient_handler;

} // namespace

} // namespace trel
